/*
 * Feeds and draws a single-selection list whose rows share one height. The model keeps only
 * positions into a listing it reads through a pointer, and it announces a change of them as a few
 * removed or inserted runs or as one reset. The view then takes one pending layout: it measures
 * the first row, sets the scroll bar in units of rows, and from there derives rectangles, hits,
 * scrolling and painting from the row number, the scroll value and that cached height. Code that
 * answers about a place must therefore run the pending layout first, or it works with the old
 * height and range.
 */
#include "ui/service_list_view.hpp"

#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSize>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <utility>

#include "ui/long_text.hpp"
#include "ui/styles.hpp"

namespace quivane {
namespace {

// Both widths are for the rows alone; the view adds its frame and scroll bar to them.
constexpr int INITIAL_WIDTH = 300;
constexpr int MINIMUM_WIDTH = 180;
constexpr int REQUESTED_ROWS = 10;
// Past this many runs of rows removed or inserted at once, one reset costs the view less.
constexpr std::size_t MAX_RUNS = 16;

}  // namespace

ServiceListModel::ServiceListModel(QObject* parent) : QAbstractListModel(parent) {}

// Compares the new positions with the shown ones and picks the cheapest announcement. The short
// paths need the same listing object with unchanged contents, since equal positions in a changed
// listing may name other entries.
ServiceListModel::Update ServiceListModel::set_rows(const Listing& listing,
                                                    const std::vector<std::size_t>& rows,
                                                    bool listing_changed) {
    if (!listing_changed && &listing == listing_) {
        if (rows == rows_) {
            // The same items: a reset would only cost the view its layout and its selection.
            return Update::none;
        }
        if (rows.size() < rows_.size()) {
            if (const auto runs = missing_runs(rows_, rows)) {
                // From the last: the rows before a run keep their numbers.
                for (auto run = runs->rbegin(); run != runs->rend(); ++run) {
                    // From {0,1,2,3,4} to {0,3} the runs are (1,2) and (4,4): row 4 goes first,
                    // then rows 1 to 2. Each erasure must stand between its begin and end calls,
                    // so that attached views and persistent indices see the row count change
                    // exactly as announced.
                    beginRemoveRows(QModelIndex(), run->first, run->second);
                    rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
                    endRemoveRows();
                }
                return Update::rows_moved;
            }
        } else if (const auto runs = missing_runs(rows, rows_)) {
            // From the first: each run's numbers are those of the final rows.
            for (const auto& [first, last] : *runs) {
                // From {3} to {1,3,4} the runs are (0,0) and (2,2): the first insertion gives
                // {1,3}, and index 2 is then the right place for 4.
                beginInsertRows(QModelIndex(), first, last);
                rows_.insert(rows_.begin() + first, rows.begin() + first, rows.begin() + last + 1);
                endInsertRows();
            }
            return Update::rows_moved;
        }
    }
    // Reached on the first call, for a changed listing, for too many runs, and for lists of which
    // neither contains the other, including different lists of equal length.
    beginResetModel();
    listing_ = &listing;
    rows_ = rows;
    endResetModel();
    return Update::reset;
}

// Walks both lists once, with `next` marking the first value of `some` not yet found. For all =
// {2,5,7,9} and some = {5}, index 0 opens a run, 5 matches, and indices 2 and 3 join into one,
// giving (0,0) and (2,3). Both lists must ascend without duplicates.
std::optional<std::vector<std::pair<int, int>>> ServiceListModel::missing_runs(
    const std::vector<std::size_t>& all, const std::vector<std::size_t>& some) {
    std::vector<std::pair<int, int>> runs;
    std::size_t next = 0;  // in some
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (next < some.size() && some[next] == all[i]) {
            ++next;
            continue;
        }
        // `all` has already passed this value and only ascends, so the value can't turn up later.
        if (next < some.size() && some[next] < all[i]) {
            return std::nullopt;
        }
        const int row = static_cast<int>(i);
        if (!runs.empty() && runs.back().second == row - 1) {
            runs.back().second = row;
        } else if (runs.size() == MAX_RUNS) {
            // Only a new run counts against the limit; lengthening the last one is still allowed
            // when the limit is reached.
            return std::nullopt;
        } else {
            runs.emplace_back(row, row);
        }
    }
    // Values left over here lie beyond the last one of `all`, so `some` is not contained in it.
    if (next != some.size()) {
        return std::nullopt;
    }
    return runs;
}

// A flat list: rows exist only under the invalid root index, and an item has no children.
int ServiceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

std::optional<std::size_t> ServiceListModel::position_at(const QModelIndex& index) const {
    if (listing_ == nullptr || !index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= rows_.size()) {
        return std::nullopt;
    }
    const std::size_t item = rows_[static_cast<std::size_t>(index.row())];
    // The listing is read in place and may have been refreshed before set_rows is called again. A
    // position now past its end yields no data instead of a read out of bounds.
    return item < listing_->size() ? std::optional<std::size_t>(item) : std::nullopt;
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
    const std::optional<std::size_t> position = position_at(index);
    if (!position) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            // The name as stored; of a name longer than any list is wide, its beginning.
            return shown_text(std::string_view(listing_->service(*position)));
        case KEY_ROLE:
            // selection_changed turns this text back into the entry id with toLongLong, so it must
            // stay a plain decimal number.
            return QString::number(listing_->id(*position));
        case Qt::SizeHintRole:
            return QSize(MINIMUM_WIDTH, styles::LIST_ROW_HEIGHT);
        default:
            return {};
    }
}

ServiceListView::ServiceListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    // The scroll bar is always shown, so its width is part of the fixed surround and the text
    // width does not jump when the number of rows changes.
    const int chrome = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    setMinimumWidth(MINIMUM_WIDTH + chrome);
}

QSize ServiceListView::sizeHint() const {
    const int chrome = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    return {INITIAL_WIDTH + chrome, REQUESTED_ROWS * styles::LIST_ROW_HEIGHT + 2 * frameWidth()};
}

QItemSelectionModel::SelectionFlags ServiceListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
    const auto command = QListView::selectionCommand(index, event);
    if (!index.isValid()) {
        // A click below the last item would otherwise empty the selection.
        return QItemSelectionModel::NoUpdate;
    }
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) {
        // Ctrl+click or Ctrl+Space on the selected item would otherwise deselect it.
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return command;
}

// The cast is needed because const methods such as visualRect and indexAt must run the layout too.
// With no layout pending, the call does nothing.
void ServiceListView::settle_layout() const {
    // As QListView does before any answer about a place: a change of the rows waiting for its
    // layout has not set the scroll bar's range yet, and a scroll value set or read now would
    // be clamped to the old one.
    const_cast<ServiceListView*>(this)->executeDelayedItemsLayout();
}

int ServiceListView::row_count() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

int ServiceListView::row_height() const {
    return row_height_;
}

// The height is kept at 1 or more because row_at, rows_per_page and updateGeometries divide by it.
// An empty list has no first row to ask and falls back to the style's height.
void ServiceListView::measure_rows() {
    // As QListView with uniform items: the first row's height, taken at each layout.
    row_height_ =
        row_count() == 0
            ? styles::LIST_ROW_HEIGHT
            : std::max(1, sizeHintForIndex(model()->index(0, modelColumn(), rootIndex())).height());
}

int ServiceListView::rows_per_page() const {
    return std::max(1, viewport()->height() / row_height());
}

// With 24-pixel rows and the scroll bar at 4, y = 30 gives 96 + 30 = 126, which is row 5. The
// negative case is tested before dividing, since integer division rounds toward zero and would
// turn -5 into row 0.
int ServiceListView::row_at(int y) const {
    const int content_y = y + verticalOffset();
    if (content_y < 0) {
        return -1;
    }
    const int row = content_y / row_height();
    return row < row_count() ? row : -1;
}

void ServiceListView::doItemsLayout() {
    // The rows need no places of their own: only the scroll bar follows their number. The
    // state keeps the scroll bar's showing from asking for another layout.
    const State previous = state();
    setState(ExpandingState);
    // Measured before the base call, which runs updateGeometries and so needs the new height.
    // Calling QAbstractItemView directly skips QListView's own placing of items.
    measure_rows();
    QAbstractItemView::doItemsLayout();
    setState(previous);
}

void ServiceListView::updateGeometries() {
    // One step of the scroll bar is one row; a page is the rows the viewport holds whole.
    QScrollBar* bar = verticalScrollBar();
    const int rows = row_count();
    if (geometry().isEmpty() || rows == 0) {
        horizontalScrollBar()->setRange(0, 0);
        bar->setRange(0, 0);
    } else {
        const int height = row_height();
        // The product is widened because many rows times their height can exceed an int. When all
        // rows fit, a page of rows + 1 makes the range 0 to 0. Otherwise, ten 24-pixel rows in 100
        // pixels give a page of 4 and a range of 0 to 6, whose last value shows rows 6 to 9.
        const bool fits = static_cast<long long>(rows) * height <= viewport()->height();
        const int page = fits ? rows + 1 : viewport()->height() / height;
        bar->setSingleStep(1);
        bar->setPageStep(page);
        bar->setRange(0, std::max(0, rows - page));
        horizontalScrollBar()->setRange(0, 0);
    }
    // The base of QListView is called on purpose: QListView's version would set the scroll bars
    // from its own layout and replace the ranges set above.
    QAbstractItemView::updateGeometries();
}

int ServiceListView::horizontalOffset() const {
    return 0;
}

// The scroll value counts rows, so this converts it to pixels, and the top of the viewport always
// falls on the top of a row.
int ServiceListView::verticalOffset() const {
    return verticalScrollBar()->value() * row_height();
}

void ServiceListView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // Painting the viewport's few rows again costs less than tracking what moved.
    viewport()->update();
}

// Rows out of sight get a rectangle too, above or below the viewport: with 24-pixel rows and the
// scroll bar at 4, row 2 starts at -48. scrollTo relies on this to tell which way to go, and on
// the empty rectangle to ignore an index that is not in the list.
QRect ServiceListView::visualRect(const QModelIndex& index) const {
    settle_layout();
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn() ||
        index.row() >= row_count()) {
        return {};
    }
    const int height = row_height();
    return {0, index.row() * height - verticalOffset(), viewport()->width(), height};
}

QModelIndex ServiceListView::indexAt(const QPoint& point) const {
    settle_layout();
    if (point.x() < 0) {
        return {};
    }
    const int row = row_at(point.y());
    return row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootIndex());
}

void ServiceListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (!rect.isValid()) {
        return;
    }
    const QRect area = viewport()->rect();
    // EnsureVisible moves as little as possible: a row already whole in sight stays put, and
    // another is brought to the nearer edge. The hint is replaced by that edge for the switch
    // below.
    if (hint == EnsureVisible) {
        if (area.contains(rect)) {
            viewport()->update(rect);
            return;
        }
        if (rect.top() < area.top()) {
            hint = PositionAtTop;
        } else if (rect.bottom() > area.bottom()) {
            hint = PositionAtBottom;
        } else {
            return;
        }
    }
    const int row = index.row();
    // The highest first row that still shows this row whole at the bottom.
    const int top_for_bottom = std::max(0, row - rows_per_page() + 1);
    // With 4 rows per page and row 9, top_for_bottom is 6: the top hint sets 9, the bottom hint 6
    // and the centre hint (9 + 6) / 2 = 7. The scroll bar clamps a value beyond its range.
    switch (hint) {
        case PositionAtTop:
            verticalScrollBar()->setValue(row);
            break;
        case PositionAtBottom:
            verticalScrollBar()->setValue(top_for_bottom);
            break;
        case PositionAtCenter:
            verticalScrollBar()->setValue((row + top_for_bottom) / 2);
            break;
        case EnsureVisible:
            break;
    }
}

QModelIndex ServiceListView::moveCursor(CursorAction action, Qt::KeyboardModifiers /*modifiers*/) {
    settle_layout();
    const int rows = row_count();
    if (rows == 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    // Without a current item there is nothing to move from, so whichever key was pressed leads to
    // the first row.
    if (!current.isValid()) {
        return model()->index(0, modelColumn(), rootIndex());
    }
    const int row = current.row();
    // A page moves by one row less than the viewport holds, so that a row of the last page
    // stays in sight.
    const int page = std::max(1, rows_per_page() - 1);
    int target = row;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            target = row - 1;
            break;
        case MoveDown:
        case MoveNext:
            target = row + 1;
            break;
        case MovePageUp:
            target = std::max(0, row - page);
            break;
        case MovePageDown:
            target = std::min(rows - 1, row + page);
            break;
        case MoveHome:
            target = 0;
            break;
        case MoveEnd:
            target = rows - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    // Single steps are not clamped above, so Up on the first row and Down on the last end here and
    // keep the current item; the list does not wrap around.
    if (target < 0 || target >= rows) {
        return current;
    }
    return model()->index(target, modelColumn(), rootIndex());
}

// Turns a viewport rectangle into a run of rows by its top and bottom edges. If only one edge
// meets an enabled row, that row alone is taken. If neither does, the selection stays empty but
// the command is still sent, so one that clears still clears.
void ServiceListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (selectionModel() == nullptr) {
        return;
    }
    QItemSelection selection;
    const auto enabled = [this](int row) {
        return row >= 0 && (model()->flags(model()->index(row, modelColumn(), rootIndex())) &
                            Qt::ItemIsEnabled) != 0;
    };
    // A rectangle wholly left of the viewport meets no row, in keeping with indexAt. The -1 counts
    // as not enabled, so the model is never asked for it.
    const int first = rect.left() < 0 && rect.right() < 0 ? -1 : row_at(rect.top());
    const int last = rect.left() < 0 && rect.right() < 0 ? -1 : row_at(rect.bottom());
    int from = -1;
    int to = -1;
    if (rect.width() == 1 && rect.height() == 1) {
        from = to = enabled(first) ? first : -1;
    } else if (enabled(first) && enabled(last)) {
        from = std::min(first, last);
        to = std::max(first, last);
    } else if (enabled(first)) {
        from = to = first;
    } else if (enabled(last)) {
        from = to = last;
    }
    if (from >= 0) {
        selection.select(model()->index(from, modelColumn(), rootIndex()),
                         model()->index(to, modelColumn(), rootIndex()));
    }
    selectionModel()->select(selection, command);
}

QRegion ServiceListView::visualRegionForSelection(const QItemSelection& selection) const {
    // Only the rows in sight can need painting.
    const int height = row_height();
    const int first_shown = verticalOffset() / height;
    const int last_shown = (verticalOffset() + viewport()->height()) / height;
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn()) {
            continue;
        }
        // Clipping each range to the rows in sight keeps the cost tied to the viewport's height,
        // not to the length of the selection. The last row shown may be only partly visible.
        const int top = std::max(range.top(), first_shown);
        const int bottom = std::min(range.bottom(), last_shown);
        for (int row = top; row <= bottom; ++row) {
            region += visualRect(model()->index(row, modelColumn(), rootIndex()));
        }
    }
    return region;
}

bool ServiceListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            // Kept as a persistent index, so the mark follows its entry when rows are inserted or
            // removed before it. The base class still gets the event afterwards.
            hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            hover_ = QPersistentModelIndex();
            break;
        default:
            break;
    }
    return QListView::viewportEvent(event);
}

void ServiceListView::paintEvent(QPaintEvent* event) {
    settle_layout();
    if (itemDelegate() == nullptr || row_count() == 0) {
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selections = selectionModel();

    const QRect dirty = event->rect();
    const int first = row_at(std::max(0, dirty.top()));
    if (first < 0) {
        // Below the last row: only the background, which the viewport fills.
        return;
    }
    int last = row_at(dirty.bottom());
    // The area reaches below the last row: with three 24-pixel rows and a bottom edge at 99,
    // row_at gives -1 and painting ends at row 2.
    if (last < 0) {
        last = row_count() - 1;
    }
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = visualRect(index);
        // One option object serves all rows, so the state starts afresh for each; otherwise the
        // selected or focus mark of one row would carry over to the next. The colour group is
        // likewise set in both branches below.
        option.state = state;
        if (selections != nullptr && selections->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        if (enabled) {
            if ((model()->flags(index) & Qt::ItemIsEnabled) == 0) {
                option.state &= ~QStyle::State_Enabled;
                option.palette.setCurrentColorGroup(QPalette::Disabled);
            } else {
                option.palette.setCurrentColorGroup(QPalette::Normal);
            }
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState) {
                option.state |= QStyle::State_Editing;
            }
        }
        option.state.setFlag(QStyle::State_MouseOver, index == hover_);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

}  // namespace quivane
