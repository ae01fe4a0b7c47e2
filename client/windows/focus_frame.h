// A frame in the highlight colour around a control while the keyboard is in it, for the controls whose
// own drawing shows no focus (a read-only text box, an embedded browser): the pharmacist always sees where
// the keys go. Escape closes a secondary window, as its close box does.
#pragma once

#include <QWidget>

namespace morven {

class CorniceFuoco : public QWidget {
    Q_OBJECT
public:
    // Follows `controllo` (a child of its parent, above it); lives as long as that parent.
    explicit CorniceFuoco(QWidget& controllo);

    static constexpr int kSpessore = 2;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Aggiorna();

    QWidget& controllo_;
};

// Escape anywhere in `finestra` closes it, as its close box does.
void ChiudiConEsc(QWidget& finestra);

}  // namespace morven
