/*
 * Binds the control names the engine uses, including array elements written "Name(3)", to the Qt
 * objects under one root widget, and carries out each property or method by trying the Qt classes
 * it supports in turn. Every accessor resolves its control through Richiedi, which calls the
 * caching lookup Oggetto and raises error 438 when nothing is found; a type with no branch raises
 * the same error through NonSupportato. Text passes through DaCp1252 and ACp1252 on the way in and
 * out. List and tree contents live in per-name models that the engine fills, and ListChanged or
 * TreeChanged must then be called to rebuild the widget from them.
 */
#include "client/windows/qt_view.h"

#include "client/engine/errors.h"
#include "client/windows/embedded_browser.h"
#include "client/windows/qt_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

namespace morven {

namespace {

// One code serves both a name that finds no control and a property the control's type lacks.
constexpr int kErrProprieta = 438;  // object does not support this property or method

// Never returns, so an accessor whose cast chain falls through needs no return after it; for
// example Max on a label raises "Proprieta' o metodo non supportati: Lbl.Max".
[[noreturn]] void NonSupportato(std::string_view control, const char* cosa) {
    SollevaErrore(kErrProprieta, "Proprieta' o metodo non supportati: " + std::string(control) + "." + cosa);
}

// The widest a menu entry is shown, in pixels: a longer caption (a wholesaler's description may hold 255
// characters) is cut with "…", so the menu never runs off the screen.
constexpr int kLarghezzaVoce = 420;

// A menu entry's shown text: whole when it fits, else cut with "…"; an "&" shows as itself.
QString TestoVoce(const QString& testo) {
    // Measured with the font Qt gives menus, so the cut matches what the menu actually draws.
    const QFontMetrics fm(QApplication::font("QMenu"));
    // The "&" is doubled after eliding so the measure counts it once, as it is shown; left single
    // it would mark a shortcut and vanish.
    return fm.elidedText(testo, Qt::ElideRight, kLarghezzaVoce).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The caption a menu entry keeps, also when its shown text is a placeholder.
constexpr const char* kProprietaCaption = "morvenCaption";
// The interval a timer was given, in the program's milliseconds (the timer itself holds real ones).
constexpr const char* kIntervallo = "morvenIntervallo";

}  // namespace

namespace {

// The palette colour of each display element a system colour names (&H80000000 + element).
struct ColoreSistema {
    QPalette::ColorGroup gruppo;
    QPalette::ColorRole ruolo;
};
// Indexed by the low 24 bits of a system colour: &H8000000F is element 15, the button face.
constexpr ColoreSistema kColoriSistema[] = {
    {QPalette::Disabled, QPalette::Base},       // 0 scroll bars: the grey of a field that can't be filled
    {QPalette::Active, QPalette::Window},       // 1 desktop
    {QPalette::Active, QPalette::Highlight},    // 2 active title bar
    {QPalette::Inactive, QPalette::Window},     // 3 inactive title bar
    {QPalette::Active, QPalette::Window},       // 4 menu bar
    {QPalette::Active, QPalette::Base},         // 5 window background
    {QPalette::Active, QPalette::Shadow},       // 6 window frame
    {QPalette::Active, QPalette::WindowText},   // 7 menu text
    {QPalette::Active, QPalette::Text},         // 8 window text
    {QPalette::Active, QPalette::HighlightedText},  // 9 title bar text
    {QPalette::Active, QPalette::Window},       // 10 active border
    {QPalette::Inactive, QPalette::Window},     // 11 inactive border
    {QPalette::Active, QPalette::Dark},         // 12 application workspace
    {QPalette::Active, QPalette::Highlight},    // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},  // 14 highlighted text
    {QPalette::Active, QPalette::Button},       // 15 button face
    {QPalette::Active, QPalette::Mid},          // 16 button shadow
    {QPalette::Disabled, QPalette::Text},       // 17 grey (disabled) text
    {QPalette::Active, QPalette::ButtonText},   // 18 button text
    {QPalette::Inactive, QPalette::WindowText}, // 19 inactive title bar text
    {QPalette::Active, QPalette::Light},        // 20 3-D highlight
    {QPalette::Active, QPalette::Shadow},       // 21 3-D dark shadow
    {QPalette::Active, QPalette::Midlight},     // 22 3-D light
    {QPalette::Active, QPalette::ToolTipText},  // 23 tooltip text
    {QPalette::Active, QPalette::ToolTipBase},  // 24 tooltip background
};

constexpr std::uint32_t kBitColoreSistema = 0x80000000u;

}  // namespace

// A plain colour packs red in the low byte and blue in the high one, so 0x0000FF gives pure red
// and 0x40D040 gives red 0x40, green 0xD0, blue 0x40; a value with the top bit set takes its
// colour from the given palette instead.
QColor ColoreQt(std::uint32_t c, const QPalette& tavolozza) {
    if (c & kBitColoreSistema) {
        const std::uint32_t elemento = c & 0x00FFFFFFu;
        if (elemento < std::size(kColoriSistema)) {
            const ColoreSistema& s = kColoriSistema[elemento];
            return tavolozza.color(s.gruppo, s.ruolo);
        }
        // Element 25 and above fall here.
        return tavolozza.color(QPalette::Active, QPalette::Window);  // an element we do not know: plain grey
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor ColoreQt(std::uint32_t c) { return ColoreQt(c, QApplication::palette()); }

// Designer objects carry an array element as "name_index", so "Lista(3)" becomes "Lista_3"; only
// trailing digits in brackets match, and "Lista(x)" stays as it is.
QString NomeOggetto(std::string_view controllo) {
    QString n = QString::fromStdString(std::string(controllo));
    static const QRegularExpression elemento(QStringLiteral("^(.*)\\((\\d+)\\)$"));
    const auto m = elemento.match(n);
    if (m.hasMatch()) n = m.captured(1) + "_" + m.captured(2);
    return n;
}

QtView::QtView(QWidget* radice) : radice_(radice) {}

QObject* QtView::Oggetto(std::string_view control) const {
    if (!radice_) return nullptr;
    // A transfer updates the same few controls hundreds of times a second, and a search by name walks the
    // whole window tree: the object found is remembered, and used again while it still lives, still bears
    // the name and still belongs to this window. Anything else (a control created or renamed since, or
    // never found) is searched for again.
    if (const auto it = trovati_.find(control); it != trovati_.end()) {
        // Null once the remembered object has been destroyed.
        QObject* o = it->second.oggetto.data();
        if (o && o->objectName() == it->second.nome) {
            // An object moved out from under the root no longer counts as this window's control.
            for (QObject* a = o; a; a = a->parent())
                if (a == radice_) return o;
        }
        // A stale entry is dropped before the fresh search, so the lookup falls through to it.
        trovati_.erase(it);
    }
    const QString nome = NomeOggetto(control);
    // The root itself may be addressed by its name; otherwise the first descendant bearing the
    // name is taken.
    QObject* o = radice_->objectName() == nome ? radice_.data() : radice_->findChild<QObject*>(nome);
    // Only hits are remembered: a miss is searched for again on every call, so a control created
    // later is found.
    if (o) trovati_.emplace(std::string(control), Trovato{QPointer<QObject>(o), nome});
    return o;
}

// Never returns null, which lets every accessor below cast without checking.
QObject* QtView::Richiedi(std::string_view control) const {
    QObject* o = Oggetto(control);
    if (!o) SollevaErrore(kErrProprieta, "Controllo inesistente: " + std::string(control));
    return o;
}

bool QtView::IsShown() const { return radice_ && radice_->isVisible(); }
void QtView::Show() {
    if (radice_) radice_->show();
}
void QtView::Hide() {
    if (radice_) radice_->hide();
}
// Paints at once instead of waiting for the event loop.
void QtView::Refresh() {
    if (radice_) radice_->repaint();
}
void QtView::SetCaption(std::string_view text) {
    if (radice_) radice_->setWindowTitle(DaCp1252(text));
}
// An empty caption when there is no root.
std::string QtView::Caption() const { return radice_ ? ACp1252(radice_->windowTitle()) : std::string(); }

// The order of the casts matters: check and radio boxes are QAbstractButton and get their caption
// here, and the window-title branch is reached only by a window, such as the root, that no earlier
// type matched.
void QtView::SetText(std::string_view control, std::string_view text) {
    QObject* o = Richiedi(control);
    const QString t = DaCp1252(text);
    if (auto* a = qobject_cast<QAction*>(o)) {
        // The caption is kept apart from the shown text, so Text returns what was set and not the
        // cut or placeholder text.
        a->setProperty(kProprietaCaption, t);
        // An empty caption shows whatever testoVoceVuota gives for the action's name, when that
        // callback is set.
        a->setText(TestoVoce(t.isEmpty() && testoVoceVuota ? testoVoceVuota(a->objectName()) : t));
        a->setToolTip(t);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        l->setText(t);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        b->setText(t);
    } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
        e->setText(t);
        e->setCursorPosition(0);  // a text set by the program shows from its start, not scrolled to its end
    } else if (auto* pt = qobject_cast<QPlainTextEdit*>(o)) {
        // Program line ends "\r\n" become Qt's "\n"; Text turns them back.
        pt->setPlainText(QString(t).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } else if (auto* te = qobject_cast<QTextEdit*>(o)) {
        te->setPlainText(QString(t).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        g->setTitle(t);
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
        c->setEditText(t);
    } else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) {
        w->setWindowTitle(t);
    } else {
        NonSupportato(control, "Text");
    }
}

// Unlike SetText there is no window branch: the root's title is read with Caption.
std::string QtView::Text(std::string_view control) const {
    QObject* o = Richiedi(control);
    QString t;
    if (auto* a = qobject_cast<QAction*>(o)) {
        const QVariant v = a->property(kProprietaCaption);
        // No property when the action never went through SetText, so the Designer text is
        // returned.
        t = v.isValid() ? v.toString() : a->text();
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        t = l->text();
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        t = b->text();
    } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
        t = e->text();
    } else if (auto* pt = qobject_cast<QPlainTextEdit*>(o)) {
        t = pt->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    } else if (auto* te = qobject_cast<QTextEdit*>(o)) {
        t = te->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        t = g->title();
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
        t = c->currentText();
    } else {
        NonSupportato(control, "Text");
    }
    return ACp1252(t);
}

void QtView::SetVisible(std::string_view control, bool visible) {
    QObject* o = Richiedi(control);
    if (auto* a = qobject_cast<QAction*>(o)) a->setVisible(visible);
    else if (auto* w = qobject_cast<QWidget*>(o)) w->setVisible(visible);
    else NonSupportato(control, "Visible");
}

bool QtView::Visible(std::string_view control) const {
    QObject* o = Richiedi(control);
    if (auto* a = qobject_cast<QAction*>(o)) return a->isVisible();
    if (auto* w = qobject_cast<QWidget*>(o)) {
        // Visible as the window is laid out now: hidden with its frame counts as hidden.
        if (w == radice_) return !w->isHidden();
        // True for a control that would show once the root is shown, even while the root itself is
        // hidden.
        return w->isVisibleTo(radice_);
    }
    // Reached only by an object that is neither action nor widget.
    NonSupportato(control, "Visible");
}

void QtView::SetEnabled(std::string_view control, bool enabled) {
    QObject* o = Richiedi(control);
    if (auto* t = qobject_cast<QTimer*>(o)) {
        // Never before its interval: a coarse timer (Qt's default) may fire up to 5% early, and the program's
        // pauses that end on whole seconds of its clock would then end a second earlier or not by chance.
        t->setTimerType(Qt::PreciseTimer);
        // Starting a running timer restarts its interval.
        if (enabled) t->start();
        else t->stop();
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        a->setEnabled(enabled);
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
        w->setEnabled(enabled);
    } else {
        NonSupportato(control, "Enabled");
    }
}

bool QtView::Enabled(std::string_view control) const {
    QObject* o = Richiedi(control);
    // For a timer, enabled means running.
    if (auto* t = qobject_cast<QTimer*>(o)) return t->isActive();
    if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isEnabled();
    NonSupportato(control, "Enabled");
}

void QtView::SetValue(std::string_view control, int value) {
    QObject* o = Richiedi(control);
    if (auto* t = qobject_cast<QTimer*>(o)) {
        // The program's milliseconds are kept so Value returns them; the timer runs on the real
        // milliseconds the clock converts them to, clamped to 0..INT_MAX because QTimer takes an
        // int.
        t->setProperty(kIntervallo, value);
        t->setInterval(orologio ? static_cast<int>(std::clamp<std::int64_t>(orologio->RealMsFor(value), 0, INT_MAX))
                                : value);
    } else if (auto* p = qobject_cast<QProgressBar*>(o)) p->setValue(std::clamp(value, p->minimum(), p->maximum()));
    else if (auto* r = qobject_cast<QRadioButton*>(o)) r->setChecked(value != 0);
    else if (auto* c = qobject_cast<QCheckBox*>(o)) c->setCheckState(value == 0 ? Qt::Unchecked : value == 1 ? Qt::Checked : Qt::PartiallyChecked);
    else NonSupportato(control, "Value");
}

int QtView::Value(std::string_view control) const {
    QObject* o = Richiedi(control);
    if (auto* t = qobject_cast<QTimer*>(o)) {
        const QVariant v = t->property(kIntervallo);
        // A timer never given a value reports its interval from the form.
        return v.isValid() ? v.toInt() : t->interval();
    }
    if (auto* p = qobject_cast<QProgressBar*>(o)) return p->value();
    // A checked option reads as -1, while a checked check box reads as 1.
    if (auto* r = qobject_cast<QRadioButton*>(o)) return r->isChecked() ? -1 : 0;
    // 0 unchecked, 1 checked, 2 partly checked; SetValue maps any other value, such as -1, to
    // partly checked.
    if (auto* c = qobject_cast<QCheckBox*>(o)) return c->checkState() == Qt::Unchecked ? 0 : c->checkState() == Qt::Checked ? 1 : 2;
    NonSupportato(control, "Value");
}

void QtView::SetMax(std::string_view control, int max) {
    if (auto* p = qobject_cast<QProgressBar*>(Richiedi(control))) p->setMaximum(max);
    else NonSupportato(control, "Max");
}

int QtView::Max(std::string_view control) const {
    if (auto* p = qobject_cast<QProgressBar*>(Richiedi(control))) return p->maximum();
    NonSupportato(control, "Max");
}

void QtView::SetForeColor(std::string_view control, std::uint32_t color) {
    auto* w = qobject_cast<QWidget*>(Richiedi(control));
    // NonSupportato does not return, so w is non-null below.
    if (!w) NonSupportato(control, "ForeColor");
    QPalette pal = w->palette();
    // System colours are taken from the palette of the widget's own class.
    const QColor colore = ColoreQt(color, QApplication::palette(w));
    // WindowText colours labels and frames, Text the entry fields.
    pal.setColor(QPalette::WindowText, colore);
    pal.setColor(QPalette::Text, colore);
    w->setPalette(pal);
}

void QtView::SetBackColor(std::string_view control, std::uint32_t color) {
    auto* w = qobject_cast<QWidget*>(Richiedi(control));
    if (!w) NonSupportato(control, "BackColor");
    QPalette pal = w->palette();
    const QColor colore = ColoreQt(color, QApplication::palette(w));
    pal.setColor(QPalette::Window, colore);
    pal.setColor(QPalette::Base, colore);
    w->setPalette(pal);
    // Without auto-fill most widgets leave the Window colour unpainted.
    w->setAutoFillBackground(true);
}

// Lists named descendant widgets only, not actions or timers, and skips names Qt gives its own
// parts ("qt_").
std::vector<ControlInfo> QtView::Controls() const {
    std::vector<ControlInfo> r;
    if (!radice_) return r;
    static const QRegularExpression elemento(QStringLiteral("^(.*)_(\\d+)$"));
    auto id = [](const QString& nome, int* indice) {
        const auto m = elemento.match(nome);
        if (m.hasMatch()) {
            if (indice) *indice = m.captured(2).toInt();
            return m.captured(1) + "(" + m.captured(2) + ")";
        }
        if (indice) *indice = -1;
        return nome;
    };
    for (QWidget* w : radice_->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
        ControlInfo ci;
        ci.name = id(w->objectName(), nullptr).toStdString();
        for (QWidget* su = w->parentWidget(); su && su != radice_; su = su->parentWidget()) {
            const QString n = su->objectName();
            // The container is the nearest ancestor below the root named Frame… or Picture…;
            // "Frame_2" gives container "Frame" and index 2, and a plain "FrameTipo" gives index
            // -1.
            if (n.startsWith(QStringLiteral("Frame")) || n.startsWith(QStringLiteral("Picture"))) {
                int indice = -1;
                const QString base = id(n, &indice);
                ci.container = (indice >= 0 ? base.left(base.indexOf('(')) : base).toStdString();
                ci.containerIndex = indice;
                break;
            }
        }
        r.push_back(std::move(ci));
    }
    return r;
}

// The model is made empty on first use, so a name with no widget still has one until ListChanged
// is called.
ListModel& QtView::List(std::string_view control) {
    auto it = liste_.find(control);
    if (it == liste_.end()) it = liste_.emplace(std::string(control), ListModel{}).first;
    return it->second;
}

void QtView::ListChanged(std::string_view control) {
    QObject* o = Richiedi(control);
    const ListModel& m = List(control);
    // A plain list shows only each item's first text; the selection is applied only when it is in
    // range.
    if (auto* lw = qobject_cast<QListWidget*>(o)) {
        lw->clear();
        for (const ListItem& it : m.items) lw->addItem(DaCp1252(it.texts.empty() ? std::string() : it.texts[0]));
        if (m.selected >= 0 && m.selected < lw->count()) {
            lw->setCurrentRow(m.selected);
            lw->scrollToItem(lw->item(m.selected));
        }
    } else if (auto* tw = qobject_cast<QTableWidget*>(o)) {
        // Clearing also drops the headings, which are set again just below.
        tw->clear();
        tw->setColumnCount(int(m.columns.size()));
        QStringList intestazioni;
        for (const std::string& c : m.columns) intestazioni << DaCp1252(c);
        tw->setHorizontalHeaderLabels(intestazioni);
        // A column is never narrower than its heading, also before it has any row.
        for (int c = 0; c < tw->columnCount(); ++c)
            tw->setColumnWidth(c, std::max(tw->columnWidth(c), tw->horizontalHeader()->sectionSizeHint(c)));
        tw->setRowCount(int(m.items.size()));
        for (std::size_t r = 0; r < m.items.size(); ++r) {
            const ListItem& it = m.items[r];
            // Texts beyond the model's columns are dropped; an item with fewer texts leaves its
            // last cells empty.
            for (std::size_t c = 0; c < it.texts.size() && c < m.columns.size(); ++c) {
                auto* cella = new QTableWidgetItem(DaCp1252(it.texts[c]));
                // A colour of 0 keeps the default foreground.
                if (c < it.colors.size() && it.colors[c] != 0) cella->setForeground(ColoreQt(it.colors[c]));
                tw->setItem(int(r), int(c), cella);
            }
        }
        if (m.selected >= 0) tw->selectRow(m.selected);
    } else {
        NonSupportato(control, "ListItems");
    }
}

// The model's widths count the bytes of the longest text per column, headings not included: texts
// "ab" and "abcd" give 4.
void QtView::AutoSizeColumns(std::string_view control) {
    ListModel& m = List(control);
    m.columnWidths.assign(m.columns.size(), 0);
    for (std::size_t c = 0; c < m.columns.size(); ++c) {
        std::size_t w = 0;
        for (const ListItem& it : m.items)
            if (c < it.texts.size()) w = std::max(w, it.texts[c].size());
        m.columnWidths[c] = int(w);
    }
    // Only a table is resized on screen; any other existing control just gets the model widths.
    if (auto* tw = qobject_cast<QTableWidget*>(Richiedi(control))) tw->resizeColumnsToContents();
}

TreeModel& QtView::Tree(std::string_view control) {
    auto it = alberi_.find(control);
    if (it == alberi_.end()) it = alberi_.emplace(std::string(control), TreeModel{}).first;
    return it->second;
}

// Nodes are added in model order: a node whose parent key is empty, or not yet seen, becomes a
// top-level item.
void QtView::TreeChanged(std::string_view control) {
    auto* tw = qobject_cast<QTreeWidget*>(Richiedi(control));
    if (!tw) NonSupportato(control, "Nodes");
    tw->clear();
    std::map<std::string, QTreeWidgetItem*> perChiave;
    for (const TreeNode& n : Tree(control).nodes) {
        QTreeWidgetItem* item = nullptr;
        auto padre = perChiave.find(n.sParentKey);
        if (!n.sParentKey.empty() && padre != perChiave.end()) item = new QTreeWidgetItem(padre->second);
        else item = new QTreeWidgetItem(tw);
        item->setText(0, DaCp1252(n.text));
        if (n.color != 0) item->setForeground(0, ColoreQt(n.color));
        item->setExpanded(n.expanded);
        // A repeated key maps to its latest node, and the children that follow attach there; a
        // node without a key can have no children.
        if (!n.sKey.empty()) perChiave[n.sKey] = item;
    }
}

void QtView::Navigate(std::string_view browser, std::string_view address) {
    auto* web = qobject_cast<BrowserIntegrato*>(Richiedi(browser));
    if (!web) NonSupportato(browser, "Navigate");
    const QString a = QString::fromStdString(std::string(address));  // a path or a URL: the file system's bytes
    // A scheme or "about:" address is used as given; anything else is a file path, made absolute
    // against the current directory.
    const bool remoto = a.contains(QStringLiteral("://")) || a.startsWith(QStringLiteral("about:"));
    web->setUrl(remoto ? QUrl(a) : QUrl::fromLocalFile(QFileInfo(a).absoluteFilePath()));
}

}  // namespace morven
