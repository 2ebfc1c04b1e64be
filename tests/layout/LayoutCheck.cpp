/*
 * Finds what a person at a touch screen would see wrong in a set of shown windows, and returns
 * each finding as one line of text. layout_faults builds one Checker per call, passes each visible
 * window to Checker::window and then runs Checker::overlaps over the whole list. Both append to
 * the Checker's faults list, which becomes the result. Checker::window sends each visible widget
 * that lies whole inside its window to the check for its kind. Each check measures the widget's
 * text with its font, through layout_text, against the room its style gives it, and fault prefixes
 * each finding with the widget's name from describe, the screen size and the widget size.
 */
#include "LayoutCheck.h"

#include "LayoutText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMetaMethod>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

namespace {

// Whether anything answers a button's press. QObject keeps isSignalConnected
// for its subclasses; naming it through one gives a pointer any object takes.
class PressProbe : public QAbstractButton
{
public:
    static bool answered(const QAbstractButton* b)
    {
        // isSignalConnected is protected in QObject; taking its address through this subclass
        // gives a member pointer that can be called on any QAbstractButton, not only a PressProbe.
        const auto connected = &PressProbe::isSignalConnected;
        // A receiver on any one of these four signals counts; a button connected only through some
        // other signal is reported as doing nothing.
        for (const QMetaMethod& signal : {QMetaMethod::fromSignal(&QAbstractButton::clicked),
                                          QMetaMethod::fromSignal(&QAbstractButton::pressed),
                                          QMetaMethod::fromSignal(&QAbstractButton::released),
                                          QMetaMethod::fromSignal(&QAbstractButton::toggled)})
            if ((b->*connected)(signal))
                return true;
        return false;
    }
};

// A button that looks pressable must do something when pressed: a signal
// someone listens to, a menu, an action, a group that answers for it, or a
// check state that is read later.
bool does_something(const QAbstractButton* b)
{
    // A checkable button, or one in a QButtonGroup, counts even with no receiver, because its
    // state can be read later instead of being signalled.
    if (b->isCheckable() || b->group() || PressProbe::answered(b))
        return true;
    // A push button with a menu, or a tool button with a menu or a default action, counts even
    // with no signal receiver.
    if (auto* push = qobject_cast<const QPushButton*>(b); push && push->menu())
        return true;
    if (auto* tool = qobject_cast<const QToolButton*>(b); tool && (tool->menu() || tool->defaultAction()))
        return true;
    return false;
}

QString describe(const QWidget* w)
{
    // A set object name is used as it is; otherwise the class name plus up to 40 characters of the
    // button's or label's text, e.g. QPushButton "OK".
    QString name = w->objectName();
    if (name.isEmpty()) {
        name = QString::fromLatin1(w->metaObject()->className());
        QString text;
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<const QLabel*>(w))
            text = l->text();
        if (!text.isEmpty())
            name += QStringLiteral(" \"%1\"").arg(text.left(40));
    }
    // Only the nearest ancestor window is prefixed, e.g. "PaymentDialog/QPushButton "OK""; the
    // search starts at the parent, so a window with no parent gets no prefix.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p->isWindow()) {
            name = (p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName())
                   + QLatin1Char('/') + name;
            break;
        }
    return name;
}

// Formats a size as width x height, e.g. 800x600.
QString size_text(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// The font and padding a header's sections are drawn with: a style sheet
// rule "QHeaderView::section { font-size: ...; padding: ... }" of the header
// or of a widget it is in (the nearest wins), else the header's own font.
struct SectionFont
{
    QFont font;
    int padding = 0;
    QFontMetrics metrics() const { return QFontMetrics(font); }
};

SectionFont header_section_font(const QHeaderView* h)
{
    // Starts from the header's own font and the style's header margin, which stay in place when no
    // sheet sets a size or a padding.
    SectionFont result{h->font(), h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h)};
    static const QRegularExpression rule(QStringLiteral(R"(QHeaderView::section\s*\{([^}]*)\})"));
    static const QRegularExpression size(QStringLiteral(R"(font-size:\s*(\d+)(px|pt))"));
    static const QRegularExpression padding(QStringLiteral(R"(padding:\s*(\d+)px)"));
    static const QRegularExpression bold(QStringLiteral(R"(font-weight:\s*bold)"));
    QStringList sheets;
    // Sheets are gathered from the header outward through its parents and end with the
    // application's, so the first match in this order is the nearest one.
    for (const QWidget* w = h; w; w = w->parentWidget())
        sheets << w->styleSheet();
    sheets << qApp->styleSheet();
    bool font_found = false, padding_found = false;
    for (const QString& sheet : sheets) {
        auto rules = rule.globalMatch(sheet);
        while (rules.hasNext()) {
            const QString body = rules.next().captured(1);
            // Only the first font-size found is used, and boldness is read from that same rule
            // body; a font-weight in any other rule is ignored.
            if (const auto m = size.match(body); m.hasMatch() && !font_found) {
                font_found = true;
                // A px size sets the pixel size and a pt size sets the point size, so "font-size:
                // 14px" gives a 14 px font.
                if (m.captured(2) == QLatin1String("px"))
                    result.font.setPixelSize(m.captured(1).toInt());
                else
                    result.font.setPointSize(m.captured(1).toInt());
                result.font.setBold(bold.match(body).hasMatch());
            }
            // Padding is searched for separately from the font, so the size and the padding may
            // come from different sheets; only px values match.
            if (const auto m = padding.match(body); m.hasMatch() && !padding_found) {
                padding_found = true;
                result.padding = m.captured(1).toInt();
            }
        }
    }
    return result;
}

// Holds the screen size and collects faults from every window it is given; each check appends and
// goes on, so one pass reports every finding.
class Checker
{
public:
    explicit Checker(QSize screen) : screen_(screen) {}

    void window(QWidget* window)
    {
        // The screen is a rectangle at the origin, so a frame that starts at negative coordinates
        // or runs past the given size is reported.
        const QRect on_screen(QPoint(0, 0), screen_);
        if (!on_screen.contains(window->frameGeometry()))
            fault(window, QStringLiteral("the window (%1 at %2,%3) lies past the screen's edge")
                              .arg(size_text(window->frameGeometry().size()))
                              .arg(window->frameGeometry().x())
                              .arg(window->frameGeometry().y()));
        // findChildren also returns widgets of nested windows, which are skipped here because
        // their own window is checked when it is passed in. Hidden widgets are skipped, and so is
        // a widget cut by the window's edge after its one fault, so it is not reported again for
        // its text.
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() != window || !w->isVisibleTo(window) || !shown_whole_area(w, window))
                continue;
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                button(b);
            else if (auto* l = qobject_cast<QLabel*>(w))
                label(l);
            else if (auto* t = qobject_cast<QTabBar*>(w))
                tabs(t);
            else if (auto* h = qobject_cast<QHeaderView*>(w))
                header(h);
            // Item views also get the cell check on top of the check for their kind; headers are
            // item views too, but their sections are covered by header instead.
            if (auto* v = qobject_cast<QAbstractItemView*>(w); v && !qobject_cast<QHeaderView*>(w))
                cells(v);
        }
    }

    void overlaps(const QList<QWidget*>& windows)
    {
        // Each window counts as lying above every window before it in the list, so the list must
        // run from bottom to top. Only the upper window of each overlapping visible pair must be
        // opaque.
        for (int upper = 1; upper < windows.size(); ++upper)
            for (int lower = 0; lower < upper; ++lower) {
                QWidget* top = windows[upper];
                if (!top->isVisible() || !windows[lower]->isVisible())
                    continue;
                if (!top->frameGeometry().intersects(windows[lower]->frameGeometry()))
                    continue;
                if (!opaque(top))
                    fault(top, QStringLiteral("shows %1 through itself").arg(describe(windows[lower])));
            }
    }

    QStringList faults;

private:
    // A widget of a scrolling list or page may be out of sight on purpose:
    // the list scrolls to it. Everything else must lie inside its window.
    bool shown_whole_area(QWidget* w, QWidget* window)
    {
        // A scroll area anywhere between the widget and its window exempts the widget from the
        // edge test but keeps it in the other checks.
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(p))
                return true;
        // The widget's rectangle in window coordinates, compared with the window's client area
        // rather than its frame.
        const QRect where(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!window->rect().contains(where)) {
            fault(w, QStringLiteral("is cut by the window's edge"));
            return false;
        }
        return true;
    }

    static bool opaque(QWidget* w)
    {
        // A window counts as opaque only at full window opacity and without either attribute that
        // lets what lies behind it show through.
        return w->windowOpacity() >= 1.0 && !w->testAttribute(Qt::WA_TranslucentBackground)
               && !w->testAttribute(Qt::WA_NoSystemBackground);
    }

    // Widgets with the property "full_text_on_tap" set to true are left out of the text checks.
    static bool cuts_on_purpose(const QWidget* w) { return w->property("full_text_on_tap").toBool(); }

    void button(QAbstractButton* b)
    {
        // Disabled buttons are exempt from the size and action checks. Buttons inside a scroll bar
        // are exempt from the size check only. A width or height under kMinimumTouchTarget (44 px)
        // is a fault.
        if (b->isEnabled() && (b->width() < kMinimumTouchTarget || b->height() < kMinimumTouchTarget)
            && !qobject_cast<QScrollBar*>(b->parentWidget()))
            fault(b, QStringLiteral("is smaller than %1 px for a finger").arg(kMinimumTouchTarget));
        if (b->isEnabled() && !does_something(b))
            fault(b, QStringLiteral("looks pressable and does nothing when pressed"));
        if (b->text().isEmpty() || cuts_on_purpose(b))
            return;
        // The room starts as the whole button and is narrowed to the style's contents rectangle
        // for push buttons, check boxes and radio buttons.
        QRect room = b->rect();
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            QStyleOptionButton option;
            option.initFrom(push);
            option.text = push->text();
            option.icon = push->icon();
            option.iconSize = push->iconSize();
            room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        } else if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
            QStyleOptionButton option;
            option.initFrom(b);
            option.text = b->text();
            room = b->style()->subElementRect(qobject_cast<QCheckBox*>(b) ? QStyle::SE_CheckBoxContents
                                                                          : QStyle::SE_RadioButtonContents,
                                              &option, b);
        }
        // An icon adds its width plus 4 px to what is needed, so a 24 px icon with 100 px of text
        // needs 128 px.
        int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        // Mnemonic ampersands are removed before measuring because they are not drawn.
        const QSize needed = layout_text::plain_size(b->fontMetrics(), layout_text::without_mnemonic(b->text()));
        if (needed.width() + icon > room.width() || needed.height() > room.height())
            fault(b, QStringLiteral("cuts its text \"%1\" (needs %2, has %3)")
                         .arg(b->text(), size_text(QSize(needed.width() + icon, needed.height())), size_text(room.size())));
    }

    void label(QLabel* l)
    {
        // Labels that show a pixmap are skipped.
        if (l->text().isEmpty() || cuts_on_purpose(l) || !l->pixmap().isNull())
            return;
        // The room is the contents rectangle less the label's margin on all four sides.
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        QString text = l->text();
        // Text counts as rich when the format says so, or, for AutoText, when Qt::mightBeRichText
        // says it might be.
        const bool rich = l->textFormat() == Qt::RichText
                          || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        QSize needed;
        if (rich) {
            // Rich text is laid out with the label's font and no document margin. When the label
            // wraps, the layout is held to the room's width, so only the height can overflow; when
            // it does not wrap, the ideal width replaces the layout width.
            QTextDocument document;
            document.setDefaultFont(l->font());
            document.setDocumentMargin(0);
            document.setHtml(text);
            if (l->wordWrap())
                document.setTextWidth(room.width());
            needed = document.size().toSize();
            if (!l->wordWrap())
                needed.setWidth(int(document.idealWidth()));
        } else if (l->wordWrap()) {
            // Wrapped plain text is measured in the room's width with a practically unbounded
            // height, so text that is too long shows up as too tall, not too wide.
            needed = l->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text).size();
        } else {
            needed = layout_text::plain_size(l->fontMetrics(), text);
        }
        if (needed.width() > room.width() || needed.height() > room.height())
            fault(l, QStringLiteral("cuts its text \"%1\" (needs %2, has %3)")
                         .arg(layout_text::plain(text).left(60), size_text(needed), size_text(room.size())));
    }

    void tabs(QTabBar* bar)
    {
        if (cuts_on_purpose(bar))
            return;
        // Hidden tabs are skipped. Each visible tab needs its text width plus the style's tab
        // spacing, and it must also lie whole inside the bar.
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QRect tab = bar->tabRect(i);
            const int needed = bar->fontMetrics().horizontalAdvance(layout_text::without_mnemonic(bar->tabText(i)));
            // The tab's own padding: the style's shift and a little air.
            const int padding = 2 * bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar) / 2;
            if (needed + padding > tab.width() || !bar->rect().contains(tab))
                fault(bar, QStringLiteral("cuts its tab \"%1\" (needs %2 px, has %3)")
                               .arg(bar->tabText(i))
                               .arg(needed + padding)
                               .arg(tab.width()));
            // Only a tab's height is compared with the touch minimum.
            if (tab.height() < kMinimumTouchTarget)
                fault(bar, QStringLiteral("has a tab \"%1\" lower than %2 px").arg(bar->tabText(i)).arg(kMinimumTouchTarget));
        }
    }

    void header(QHeaderView* h)
    {
        // A header without a model has no section texts to measure.
        if (cuts_on_purpose(h) || !h->model())
            return;
        const int sections = h->count();
        const SectionFont section_font = header_section_font(h);
        for (int logical = 0; logical < sections; ++logical) {
            if (h->isSectionHidden(logical))
                continue;
            const QString text = h->model()->headerData(logical, h->orientation()).toString();
            if (text.isEmpty())
                continue;
            // Positions are in viewport coordinates, so a section scrolled off the start has a
            // negative position and one past the end exceeds the viewport length. Either way it is
            // reported as out of sight, and its text is not measured.
            const int position = h->sectionViewportPosition(logical);
            const int size = h->sectionSize(logical);
            const int length = h->orientation() == Qt::Horizontal ? h->viewport()->width() : h->viewport()->height();
            if (position < 0 || position + size > length) {
                fault(h, QStringLiteral("has its column \"%1\" out of sight").arg(text));
                continue;
            }
            const QSize needed = layout_text::plain_size(section_font.metrics(), text);
            // A horizontal header gives the section's width less padding on both sides and the
            // header's height; a vertical one gives the header's width less padding and the
            // section's height. A 120 px section with 8 px padding leaves 104 px.
            const int room_w = h->orientation() == Qt::Horizontal ? size - 2 * section_font.padding
                                                                  : h->width() - 2 * section_font.padding;
            const int room_h = h->orientation() == Qt::Horizontal ? h->height() : size;
            if (needed.width() > room_w || needed.height() > room_h)
                fault(h, QStringLiteral("cuts its header \"%1\" (needs %2, has %3)")
                             .arg(text, size_text(needed), size_text(QSize(room_w, room_h))));
        }
    }

    void cells(QAbstractItemView* view)
    {
        if (cuts_on_purpose(view) || !view->model())
            return;
        QAbstractItemModel* model = view->model();
        const QRect sight = view->viewport()->rect();
        // The focus frame margin plus one pixel is taken off each side of the style's text
        // rectangle.
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // Only rows directly under the root index are visited; children of tree items are not.
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QRect cell = view->visualRect(index);
                // Cells with no rectangle, cells wholly outside the viewport and cells without
                // display text are skipped.
                if (cell.isEmpty() || !cell.intersects(sight))
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                // A row half scrolled out is fine; a column out of sight is not.
                if (cell.left() < sight.left() || cell.right() > sight.right()) {
                    fault(view, QStringLiteral("shows the cell \"%1\" (row %2, column %3) only in part")
                                    .arg(text.left(40))
                                    .arg(row)
                                    .arg(column));
                    continue;
                }
                // The option is filled from the index's roles, so the style takes room away for a
                // decoration and a check indicator, and it measures with the cell's own font when
                // FontRole sets one.
                QStyleOptionViewItem option;
                option.initFrom(view->viewport());
                option.rect = cell;
                option.text = text;
                option.features = QStyleOptionViewItem::HasDisplay;
                const QVariant decoration = index.data(Qt::DecorationRole);
                if (decoration.isValid()) {
                    option.features |= QStyleOptionViewItem::HasDecoration;
                    // A view without a valid icon size is taken to draw 16x16 decorations.
                    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
                }
                const QVariant font = index.data(Qt::FontRole);
                option.font = font.isValid() ? font.value<QFont>() : view->font();
                option.fontMetrics = QFontMetrics(option.font);
                const QVariant check = index.data(Qt::CheckStateRole);
                if (check.isValid())
                    option.features |= QStyleOptionViewItem::HasCheckIndicator;
                // The style's text rectangle is as wide as the text may be; as high as the row.
                QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view)
                                 .adjusted(margin, 0, -margin, 0);
                // The room's height is the cell's whole height, not the style's text rectangle
                // height.
                room.setHeight(cell.height());
                // Wrapping is assumed only when the view's wordWrap property is on, the text has a
                // space to break at and it does not fit on one line; the text is then measured in
                // the room's width.
                const bool wraps = view->property("wordWrap").toBool() && text.contains(QLatin1Char(' '))
                                   && option.fontMetrics.horizontalAdvance(text) > room.width();
                const QSize needed =
                    wraps ? option.fontMetrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text).size()
                          : layout_text::plain_size(option.fontMetrics, text);
                // Up to two extra pixels of height pass: a 22 px text in a 20 px room is accepted,
                // a 23 px text is a fault.
                if (needed.width() > room.width() || needed.height() > room.height() + 2)
                    fault(view, QStringLiteral("cuts its cell \"%1\" (row %2, column %3: needs %4, has %5)")
                                    .arg(text.left(50))
                                    .arg(row)
                                    .arg(column)
                                    .arg(size_text(needed), size_text(room.size())));
            }
    }

    void fault(const QWidget* w, const QString& what)
    {
        // E.g. "Dialog/okButton on 1024x768 (widget 80x30): is smaller than 44 px for a finger".
        faults << QStringLiteral("%1 on %2 (widget %3): %4").arg(describe(w), size_text(screen_), size_text(w->size()), what);
    }

    QSize screen_;
};

} // namespace

// Invisible windows are left out of the window checks; overlaps gets the full list and skips them
// itself, so the list's order still decides which window lies on top.
QStringList layout_faults(const QList<QWidget*>& windows, QSize screen)
{
    Checker checker(screen);
    for (QWidget* w : windows)
        if (w->isVisible())
            checker.window(w);
    checker.overlaps(windows);
    return checker.faults;
}
