#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <string_view>

#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/service_list_view.hpp"
#include "ui/value_label.hpp"
#include "vault/normalize.hpp"
#include "vault/service_search.hpp"

namespace quivane {

void MainApplication::reload_entries(std::optional<std::int64_t> select_id) {
    // Before the reading: a change made after it is seen by the next look.
    note_file_state();
    // The vault decrypts only the rows written since the last reload. Should it fail, the
    // listing stays as it was, and so do the list, the selection and the pane.
    showing_failure(QStringLiteral("Les fiches n'ont pas pu être chargées."),
                    [this] { vault_.refresh_listing(listing_); });
    list_stale_ = true;
    // The pane must show the newly loaded values, even of the entry it shows already.
    details_id_.reset();
    if (select_id) {
        selected_id_ = select_id;
    }
    refresh_list();
}

void MainApplication::refresh_list() {
    // Untrimmed: a space typed in the search field is part of what is searched.
    const std::string query =
        search_text_ != nullptr ? search_query(utf8_text(search_text_->text())) : std::string();
    if (list_stale_) {
        index_folded_names();
    }
    bool rows_changed = false;
    if (filtered_query_ != query) {
        std::vector<std::size_t> filtered = entries_matching(query);
        // When one search contains the other, one list holds the other: the same size is the
        // same list.
        const bool nested = filtered_query_ && (query.find(*filtered_query_) != std::string::npos ||
                                                filtered_query_->find(query) != std::string::npos);
        rows_changed = !nested || filtered.size() != filtered_entries_.size();
        filtered_entries_ = std::move(filtered);
        filtered_query_ = query;
    }
    const std::optional<int> selected_row = filtered_row_of(selected_id_);
    if (service_model_ == nullptr) {
        return;
    }
    // A keystroke that lists the same entries leaves the list, and so its selection, alone.
    auto update = ServiceListModel::Update::none;
    if (list_stale_ || rows_changed) {
        update = service_model_->set_rows(listing_, filtered_entries_, list_stale_);
    }
    list_stale_ = false;
    if (update == ServiceListModel::Update::rows_moved) {
        // As after a reset: no current item until one is made current.
        service_tree_->selectionModel()->setCurrentIndex(QModelIndex(),
                                                         QItemSelectionModel::NoUpdate);
    }

    if (selected_row) {
        // Selected but not made current: the queued notification fills the pane with the
        // entry's newly loaded values.
        const QModelIndex index = service_model_->index(*selected_row);
        if (update == ServiceListModel::Update::reset ||
            !service_tree_->selectionModel()->isSelected(index)) {
            select_row(*selected_row, false);
        } else {
            service_tree_->scrollTo(index);
        }
    } else {
        selected_id_.reset();
        clear_details();
    }
    if (!selected_id_ && !filtered_entries_.empty()) {
        selected_id_ = listing_.id(filtered_entries_.front());
        select_row(0, true);
        selection_changed();
    }
}

void MainApplication::index_folded_names() {
    filtered_query_.reset();
    // The listing's own block of names, patched by each refresh: nothing is copied.
    folded_names_ = FoldedNames(listing_);
}

std::vector<std::size_t> MainApplication::entries_matching(const std::string& query) const {
    if (!query.empty() && filtered_query_ && query.find(*filtered_query_) != std::string::npos) {
        // Only names that held the previous search can hold this one.
        return folded_names_.matching_among(filtered_entries_, query);
    }
    return folded_names_.matching(query);
}

std::optional<int> MainApplication::filtered_row_of(std::optional<std::int64_t> id) const {
    const std::optional<std::size_t> position = id ? listing_.position_of(*id) : std::nullopt;
    if (!position) {
        return std::nullopt;
    }
    const auto at = std::lower_bound(filtered_entries_.begin(), filtered_entries_.end(), *position);
    if (at == filtered_entries_.end() || *at != *position) {
        return std::nullopt;
    }
    return static_cast<int>(at - filtered_entries_.begin());
}

void MainApplication::select_row(int row, bool make_current) {
    const QModelIndex index = service_model_->index(row);
    QItemSelectionModel* selection = service_tree_->selectionModel();
    if (make_current) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->select(index, QItemSelectionModel::ClearAndSelect);
    }
    service_tree_->scrollTo(index);
}

void MainApplication::select_first_visible() {
    if (service_model_ != nullptr && service_model_->rowCount() > 0) {
        select_row(0, true);
    }
}

void MainApplication::jump_to_letter(QChar letter) {
    search_text_->clear();
    refresh_list();
    const std::string prefix = normalize_text(utf8_text(QString(letter)));
    // With the search emptied, every entry is listed, each at its own index.
    if (const auto first = listing_.first_beginning_with(prefix)) {
        select_row(static_cast<int>(*first), true);
        return;
    }
    set_status(QStringLiteral("Aucun service ne commence par %1.").arg(letter));
}

void MainApplication::selection_changed() {
    if (service_tree_ == nullptr) {
        return;
    }
    const QModelIndexList selected = service_tree_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        selected_id_.reset();
        clear_details();
        return;
    }
    selected_id_ = selected.constFirst().data(ServiceListModel::KEY_ROLE).toString().toLongLong();
    if (!details_empty_ && details_id_ == selected_id_) {
        // The pane shows this entry's values as loaded already.
        return;
    }
    std::optional<Entry> entry;
    try {
        entry = listed_entry(selected_id_);
    } catch (...) {
        // The file could not be read (another program holds it locked): no values but those
        // of the entry selected.
        clear_details();
        throw;
    }
    if (!entry) {
        // No values but those of the entry selected: the pane fills again after the reload.
        clear_details();
        return;
    }
    details_empty_ = false;
    details_id_ = selected_id_;
    login_value_->set_value(qt_text(entry->login));
    password_value_->set_value(qt_text(entry->password));
    expiration_value_->set_value(entry->expiration.empty()
                                     ? QStringLiteral("Ce mot de passe n'expire jamais.")
                                     : qt_text(entry->expiration));
    url_value_->set_value(qt_text(entry->url));
    // setPlainText replaces the content of the read-only field; the user still cannot edit it.
    note_value_->setPlainText(qt_text(entry->note));
}

void MainApplication::clear_details() {
    if (details_empty_) {
        return;
    }
    details_empty_ = true;
    details_id_.reset();
    for (ValueLabel* value : {login_value_, password_value_, expiration_value_, url_value_}) {
        if (value != nullptr) {
            value->set_value(QString());
        }
    }
    if (note_value_ != nullptr) {
        note_value_->clear();
    }
}

std::optional<Entry> MainApplication::listed_entry(std::optional<std::int64_t> id) {
    const std::optional<std::size_t> position = id ? listing_.position_of(*id) : std::nullopt;
    if (!position) {
        return std::nullopt;
    }
    try {
        return vault_.listed_entry(listing_, *position);
    } catch (const EntryChangedError&) {
        // Another program changed the row since the list was read: the list is read again
        // at once, and the selection then shows the entry as it now is.
        look_soon_after_events();
        return std::nullopt;
    }
}

std::optional<Entry> MainApplication::selected_entry() {
    return listed_entry(selected_id_);
}

}  // namespace quivane
