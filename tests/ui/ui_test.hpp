#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_peer.hpp"
#include "ui/main_application.hpp"
#include "ui_fixtures.hpp"

namespace quivane::testing {

// What a real message box showed, noted by answer_message_box before it was answered.
struct ShownBox {
    bool shown = false;
    QString title;
    QString text;
    // The label that the user reads, not only the text handed to the box, and its format.
    QString label;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    QMessageBox::StandardButtons standard_buttons;
    QStringList buttons;          // the text of every button
    QHash<int, QString> text_of;  // the text of each standard button, by its value

    QString button_text(QMessageBox::StandardButton button) const { return text_of.value(button); }
};

// Answers the next real message box as the user would, once the event loop shows it: notes
// what it shows into `shown`, which must outlive it, then clicks its button `answer`, or its
// last button when NoButton. Another modal window in its place is closed and fails the test.
inline void answer_message_box(ShownBox& shown,
                               QMessageBox::StandardButton answer = QMessageBox::NoButton) {
    QTimer::singleShot(0, [&shown, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "no message box";
            if (modal != nullptr) {
                modal->close();
            }
            return;
        }
        shown.shown = true;
        shown.title = box->windowTitle();
        shown.text = box->text();
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown.label = label->text();
            shown.format = label->textFormat();
        }
        shown.icon = box->icon();
        shown.owner = box->parentWidget();
        shown.standard_buttons = box->standardButtons();
        for (QAbstractButton* button : box->buttons()) {
            shown.buttons << button->text();
            shown.text_of.insert(box->standardButton(button), button->text());
        }
        QAbstractButton* chosen =
            answer == QMessageBox::NoButton ? box->buttons().constLast() : box->button(answer);
        if (chosen == nullptr) {
            ADD_FAILURE() << "the box has no such button";
            box->close();
            return;
        }
        chosen->click();
    });
}

// One window and one MainApplication over a fresh QUIVANE_HOME; message boxes recorded.
class UiTest : public ::testing::Test {
  protected:
    using Peer = MainApplicationTestPeer;

    void start() {
        window_ = new QWidget;
        app_ = std::make_unique<MainApplication>(*window_);
        seam_.install(app_->desktop());
    }

    void start_unlocked() {
        copy_sample_vault(home_.vault_path());
        start();
        unlock_with(*window_, QString::fromStdString(SAMPLE_PASSWORD));
    }

    void TearDown() override {
        app_.reset();
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename Widget>
    Widget* find(const char* name) {
        Widget* widget = window_ ? window_->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
        if (widget == nullptr) {
            ADD_FAILURE() << "no widget named " << name;
        }
        return widget;
    }

    QListView* list() { return find<QListView>("service_tree"); }

    // Clicks a button of the window as a user would, then lets what it started run.
    void click(const char* button) {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        settle();
    }

    // What the status line under the list says.
    QString status() { return find<QLabel>("status_text")->text(); }

    // The dialog that a click opened and that waits for an answer, or null.
    QDialog* dialog() { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }

    std::vector<std::string> listed() {
        std::vector<std::string> services;
        QAbstractItemModel* model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            services.push_back(model->index(row, 0).data().toString().toStdString());
        }
        return services;
    }

    std::string selected_service() {
        const auto indexes = list()->selectionModel()->selectedIndexes();
        return indexes.isEmpty() ? std::string() : indexes.first().data().toString().toStdString();
    }

    // Clicks a listed service as a user would, scrolling it into view first.
    void click_service(const std::string& service) {
        const auto services = listed();
        const auto found = std::find(services.begin(), services.end(), service);
        ASSERT_NE(found, services.end()) << service;
        const QModelIndex index =
            list()->model()->index(static_cast<int>(found - services.begin()), 0);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(index).center());
        settle();
    }

    // The id of the listed entry with this service.
    std::int64_t id_of(const std::string& service) {
        for (const Entry& item : Peer::entries(*app_)) {
            if (item.service == service) {
                return *item.id;
            }
        }
        ADD_FAILURE() << "no entry " << service;
        return 0;
    }

    void write_settings(const std::string& text) {
        std::ofstream(home_.settings_path(), std::ios::binary) << text;
    }

    std::string read_settings() {
        std::ifstream in(home_.settings_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> sample_services_in_order() {
        std::vector<std::string> services;
        for (const Entry& item : Peer::entries(*app_)) {
            services.push_back(item.service);
        }
        return services;
    }

    TemporaryHome home_;
    SeamRecorder seam_;
    QPointer<QWidget> window_;
    std::unique_ptr<MainApplication> app_;
};

}  // namespace quivane::testing
