/*
 * Draws a frame in the highlight colour over a control while keyboard focus is in it or in any of
 * its children, and lets Escape close a window. The frame is a sibling of the control, placed
 * above it, and follows it through the event filter on the control and the application's focus
 * changes.
 */
#include "client/windows/focus_frame.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QShortcut>

namespace morven {

CorniceFuoco::CorniceFuoco(QWidget& controllo) : QWidget(controllo.parentWidget()), controllo_(controllo) {
    setObjectName(controllo.objectName() + QStringLiteral("_fuoco"));
    // Clicks pass through to the control beneath the frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    controllo.installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this] { Aggiorna(); });
}

void CorniceFuoco::Aggiorna() {
    const QWidget* f = QApplication::focusWidget();
    // A focused descendant counts too, so a web view inside the browser still shows the frame.
    const bool dentro = f && (f == &controllo_ || controllo_.isAncestorOf(f)) && controllo_.isVisible();
    if (!dentro) {
        hide();
        return;
    }
    setGeometry(controllo_.geometry());
    raise();
    show();
    update();
}

bool CorniceFuoco::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            Aggiorna();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(o, e);
}

void CorniceFuoco::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen penna(palette().color(QPalette::Active, QPalette::Highlight), kSpessore);
    penna.setJoinStyle(Qt::MiterJoin);
    p.setPen(penna);
    // The pen straddles its path: insetting by half of kSpessore (1 pixel) keeps both pixels of
    // the line inside the widget.
    p.drawRect(QRectF(rect()).adjusted(kSpessore / 2.0, kSpessore / 2.0, -kSpessore / 2.0, -kSpessore / 2.0));
}

void ChiudiConEsc(QWidget& finestra) {
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), &finestra);
    esc->setContext(Qt::WindowShortcut);
    QObject::connect(esc, &QShortcut::activated, &finestra, &QWidget::close);
}

}  // namespace morven
