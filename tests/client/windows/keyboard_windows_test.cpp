// The windows from the keyboard on a 1024x768 counter, offscreen: the message composer and the PHT order
// window never lose what was typed and let Tab reach their buttons, the main window's answer list is
// reached and used by keys, every window fits the screen with the longest values the settings allow, a
// second call starts on a window that shows nothing of the first, the answers show whole, and the smaller
// things a pharmacist at the keyboard meets (Enter in the quantity fields, the information window's frame,
// the message boxes' titles, the time counters of a silent call).
//
// With MORVEN_DOCS_DIR set, the second call's test saves the main window as it shows during a second call
// into that folder (main-second-call.png).
#include "tests/client/windows/qt_test_support.h"

#include "client/engine/logs.h"
#include "client/engine/menu.h"
#include "client/engine/programma.h"
#include "client/engine/settings.h"
#include "client/presenters/pht_order.h"
#include "client/session/call_driver.h"
#include "client/session/layout.h"
#include "client/windows/elided_label.h"
#include "client/windows/frm_impostazioni.h"
#include "client/windows/frm_richieste.h"
#include "client/windows/frm_splash.h"
#include "client/windows/qt_ports.h"
#include "platform/core/text.h"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace morven::testing {
namespace {

constexpr int kLarghezzaSchermo = 1024 - 8;  // less a window manager's side borders
constexpr int kAltezzaUtile = 768 - 32;  // less a title bar

void Aggiorna() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

void Foto(QWidget& w, const char* nome) {
    const QByteArray cartella = qgetenv("MORVEN_DOCS_DIR");
    if (cartella.isEmpty()) return;
    Aggiorna();
    w.grab().save(QString::fromLocal8Bit(cartella) + "/" + QString::fromLatin1(nome), "PNG");
}

QWidget* Fuoco() { return QApplication::focusWidget(); }

// Shown and active, as the window the pharmacist works in: the keyboard goes to it.
void Attiva(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);  // with or without a window manager
    Aggiorna();
}

// A line of an IFCK order answer ("P" record, order layout) with every field as wide as the file allows.
std::string RigaOrdine(std::string_view codice, std::string_view descrizione, std::string_view nota) {
    std::string r = "P" + PadRight(codice, 13) + "00012" + "00002" + "00010" + std::string(10, ' ') + "99999990000" +
                    " " + "20261231" + std::string(40, ' ') + PadRight(descrizione, 28);
    r += std::string(219 - r.size(), ' ') + PadRight(nota, 20);
    return r;
}

struct WindowsFromTheKeyboard : WindowFixture {
    void ApriSchermo() {
        Apri();
        w->resize(kLarghezzaSchermo, kAltezzaUtile);
        Attiva(*w);
    }
    void CopiaPht() {
        std::filesystem::copy(std::string(MORVEN_SOURCE_DIR) + "/tests/fixtures/pht/PHT", dir / "PHT",
                              std::filesystem::copy_options::recursive);
        p.percorsi.sFileImpostazioni = dir / "MvnConn03.par";
    }
    // An order answer of six rows with the widest fields, and a message of the wholesaler.
    void RispostaOrdine() {
        std::string f = PadRight("T000", 22) + PadRight("RIF-ORD-2026-0001234", 20) + "Consegna domattina\r\n";
        for (int i = 0; i < 6; ++i)
            f += RigaOrdine("80123456789" + std::to_string(10 + i), "ENOXAPARINA SODICA 4000UI 6F",
                            "Consegna ridotta 50%") + "\r\n";
        Scrivi("IFCK02_OUT_MORVEN.DAT", f);
        Scrivi("msgrx.txt", "Chiusura per inventario sabato 14\r\n");
        p.impostazioni.bModeIFCK = true;
        p.impostazioni.bDisponibilita = false;
        p.impostazioni.sConnect = "Farmagross Nord";
        p.opzioni.sFileIFCKOut = "IFCK02_OUT_MORVEN.DAT";
    }
    // A slot's settings file: every text as long as the file keeps it.
    void SlotLungo(const std::string& slot, const std::string& descrizione, const char* interfaccia = "ORDINE") {
        ImpostazioniGrossista s;
        s.sConnect = descrizione;
        s.sCodiceCliente = "123456789";
        s.sInterfaccia = interfaccia;
        Scrivi("MvnConn" + slot + ".par", TestoImpostazioni(s));
    }
};

// The message composer: Tab moves on to the buttons and is never typed into the message; what was typed is
// never lost without a question (Escape, the close box, Annulla), while an empty composer closes at once;
// a TAB pasted into the text does not reach the line.
TEST_F(WindowsFromTheKeyboard, MessageComposerKeepsWhatWasTypedAndTabMovesOn) {
    {
        FrmMessaggio m(p);
        Attiva(m);
        auto* testo = C<QPlainTextEdit>(m, "Imessaggio");
        testo->setFocus();
        QTest::keyClicks(testo, "Consegna");
        QTest::keyClick(testo, Qt::Key_Tab);
        EXPECT_EQ(testo->toPlainText(), QStringLiteral("Consegna"));
        EXPECT_EQ(Fuoco(), C(m, "CmdConferma"));
        QTest::keyClick(Fuoco(), Qt::Key_Tab);
        EXPECT_EQ(Fuoco(), C(m, "CmdAnnulla"));
        testo->setFocus();
        testo->moveCursor(QTextCursor::End);
        testo->insertPlainText(QStringLiteral(" urgente\tentro le 12\nCaff\u00E8 per il magazzino"));
        QTest::keyClick(testo, Qt::Key_F1);
        EXPECT_EQ(m.result(), QDialog::Accepted);
        EXPECT_EQ(p.messaggio.sMes1, "Consegna urgente entro le 12 ");
        EXPECT_EQ(p.messaggio.sMes2, "Caff\xE8 per il magazzino");
    }
    const struct {
        const char* nome;
        std::function<void(FrmMessaggio&)> esci;
    } casi[] = {
        {"Escape", [](FrmMessaggio& m) { QTest::keyClick(C(m, "Imessaggio"), Qt::Key_Escape); }},
        {"close box", [](FrmMessaggio& m) { m.close(); }},
        {"Annulla [F3]", [](FrmMessaggio& m) { QTest::keyClick(C(m, "Imessaggio"), Qt::Key_F3); }},
    };
    for (const auto& k : casi) {
        SCOPED_TRACE(k.nome);
        p.messaggio = {};
        p.messaggio.sMes1 = "prima";
        FrmMessaggio m(p);
        m.show();
        // Nothing typed: closes at once, without a question.
        t.msgbox.calls.clear();
        k.esci(m);
        EXPECT_FALSE(m.isVisible());
        EXPECT_TRUE(t.msgbox.calls.empty());

        m.show();
        C(m, "Imessaggio")->setFocus();
        QTest::keyClicks(C(m, "Imessaggio"), "non perdere");
        t.msgbox.answers = {kMsgNo};
        k.esci(m);
        ASSERT_EQ(t.msgbox.calls.size(), 1u);
        EXPECT_EQ(t.msgbox.calls[0].prompt, "Confermi Uscita");
        EXPECT_EQ(t.msgbox.calls[0].style, 276);  // No by default
        EXPECT_TRUE(m.isVisible());
        EXPECT_EQ(C<QPlainTextEdit>(m, "Imessaggio")->toPlainText(), QStringLiteral("non perdere"));
        t.msgbox.answers = {kMsgYes};
        k.esci(m);
        EXPECT_FALSE(m.isVisible());
        EXPECT_EQ(m.result(), QDialog::Rejected);
        EXPECT_EQ(p.messaggio.sMes1, "prima");  // given up: the lines stay as they were
    }
}

// The PHT order window: Tab leaves each list for the next control and reaches "Cerca", "Emetti Ordine" and
// "Uscita"; the product list shows rows enough to choose from; a taken description shows whole; Enter in
// the quantity and prescription fields confirms the row.
TEST_F(WindowsFromTheKeyboard, PhtOrderWindowByTabAndEnter) {
    CopiaPht();
    p.opzioni.sFileIFCKIn = "IFCK05_IN_MORVEN.DAT";
    FrmOrdinePht o(p);
    Attiva(o);
    C(o, "TxtDescrizione")->setFocus();
    QTest::keyClick(C(o, "TxtDescrizione"), Qt::Key_Return);  // every product
    auto* prodotti = C<QTableWidget>(o, "LvWProdotti");
    ASSERT_TRUE(prodotti->isVisible());
    ASSERT_GE(prodotti->rowCount(), 3);
    Aggiorna();
    EXPECT_GE(prodotti->viewport()->height(), 8 * prodotti->verticalHeader()->defaultSectionSize())
        << "the product list shows too few rows";
    EXPECT_LE(o.height(), kAltezzaUtile);
    EXPECT_LE(o.width(), kLarghezzaSchermo);

    // Tab from the product list leaves it: the search buttons, then on, never back into the cells.
    prodotti->setFocus();
    prodotti->setCurrentCell(0, 0);
    QTest::keyClick(prodotti, Qt::Key_Tab);
    EXPECT_NE(Fuoco(), prodotti);
    EXPECT_EQ(prodotti->currentRow(), 0);

    // The longest description of the file, taken, shows whole in its field.
    int piuLunga = 0;
    for (int r = 1; r < prodotti->rowCount(); ++r)
        if (prodotti->item(r, 1)->text().trimmed().size() > prodotti->item(piuLunga, 1)->text().trimmed().size())
            piuLunga = r;
    emit prodotti->cellDoubleClicked(piuLunga, 0);
    QTest::keyClick(prodotti, Qt::Key_F1);
    auto* descrizione = C<QLineEdit>(o, "TxtDescrizione");
    Aggiorna();
    const QString presa = descrizione->text().trimmed();
    ASSERT_FALSE(presa.isEmpty());
    EXPECT_LE(descrizione->fontMetrics().horizontalAdvance(presa),
              descrizione->contentsRect().width() - 2 * descrizione->style()->pixelMetric(QStyle::PM_DefaultFrameWidth))
        << presa.toStdString();

    // Enter in the quantity confirms the row.
    EXPECT_EQ(Fuoco(), C(o, "TxtQta"));
    QTest::keyClick(C(o, "TxtQta"), Qt::Key_Return);
    auto* ordine = C<QTableWidget>(o, "LvwOrdinePht");
    ASSERT_EQ(ordine->rowCount(), 1);
    EXPECT_TRUE(C(o, "CmdEmettiOrdine")->isEnabled());

    // From the order list Tab reaches Cerca, Emetti Ordine and Uscita, and comes back round.
    ordine->setFocus();
    ordine->setCurrentCell(0, 0);
    QStringList raggiunti;
    for (int i = 0; i < 20 && !raggiunti.contains(QStringLiteral("CmdUscita")); ++i) {
        QTest::keyClick(Fuoco(), Qt::Key_Tab);
        raggiunti << Fuoco()->objectName();
    }
    for (const char* b : {"CmdCerca", "CmdEmettiOrdine", "CmdUscita"})
        EXPECT_TRUE(raggiunti.contains(QString::fromLatin1(b))) << b << ": " << raggiunti.join(' ').toStdString();
    EXPECT_EQ(raggiunti.count(QStringLiteral("LvwOrdinePht")), 0) << raggiunti.join(' ').toStdString();
}

// The main window takes the keyboard: a shown answer list has the focus, the arrows move in it, Enter opens
// the offer detail of the row as a double-click does, and the row stays where it was when the list is drawn
// again with the new quantity.
TEST_F(WindowsFromTheKeyboard, MainWindowAnswerListByKeys) {
    std::vector<std::string> aperti;
    c.DettaglioOfferta = [&](const std::string& codice, const std::string&, int quantita) {
        aperti.push_back(codice);
        return quantita + 1;
    };
    ApriSchermo();
    Disponibilita();
    ASSERT_TRUE(w->Eventi().MostraRispostaMancanti());
    Aggiorna();
    QTableWidget* lista = w->Lista();
    EXPECT_EQ(lista->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(Fuoco(), lista);
    EXPECT_EQ(lista->currentRow(), 0);
    // The list that has the keys is framed, as the message box is; the frame goes with the keys.
    QWidget* cornice = C(*w, "LVWMancanti_fuoco");
    EXPECT_TRUE(cornice->isVisible());
    EXPECT_EQ(cornice->geometry(), lista->geometry());
    QTest::keyClick(lista, Qt::Key_Down);
    QTest::keyClick(lista, Qt::Key_Down);
    ASSERT_EQ(lista->currentRow(), 2);
    const std::string codice = lista->item(2, 1)->text().toStdString();
    QTest::keyClick(lista, Qt::Key_Return);
    ASSERT_EQ(aperti.size(), 1u);
    EXPECT_EQ(aperti[0], codice);
    EXPECT_EQ(lista->currentRow(), 2);
    // Tab leaves the list for the message below it, never cycles through its cells.
    QTest::keyClick(lista, Qt::Key_Tab);
    EXPECT_EQ(Fuoco(), C(*w, "TextMess"));
    EXPECT_FALSE(cornice->isVisible());
    // The next answer opens on its first row, not on the row chosen in this one.
    ASSERT_TRUE(w->Eventi().MostraRispostaMancanti());
    Aggiorna();
    EXPECT_EQ(lista->currentRow(), 0);
    // The documents tree takes the keyboard as well.
    EXPECT_EQ(C(*w, "TreeView1")->focusPolicy(), Qt::StrongFocus);
}

// The area of `c` in its window's picture.
QImage Area(QWidget& c) {
    QWidget* f = c.window();
    return f->grab(QRect(c.mapTo(f, QPoint(0, 0)), c.size())).toImage();
}

// Tab from the answer list goes round every control shown, each button included (never only between the
// list and the message), and the control that has the keys looks different from when it has not: the
// pharmacist sees where a Space or an arrow goes. Each state the buttons show in: an availability answer
// (Conferma, Annulla, Chiudi), an order answer (Naviga, Chiudi), the end of a call with its page.
TEST_F(WindowsFromTheKeyboard, TabReachesEveryButtonOfTheMainWindowAndTheFocusShows) {
    const struct {
        const char* caso;
        std::function<void(WindowsFromTheKeyboard&)> prepara;
        std::vector<const char*> raggiunti;
    } casi[] = {
        {"availability answer",
         [](WindowsFromTheKeyboard& f) {
             f.Disponibilita();
             ASSERT_TRUE(f.w->Eventi().MostraRispostaMancanti());
         },
         {"LVWMancanti", "CmdConferma", "CmdAnnulla", "CmdChiudi_0"}},
        {"order answer",
         [](WindowsFromTheKeyboard& f) {
             f.RispostaOrdine();
             ASSERT_TRUE(f.w->Eventi().MostraRispostaMancanti());
         },
         {"LVWMancanti", "TextMess", "CmdNaviga", "CmdChiudi_0"}},
        {"end of a call with its page",
         [](WindowsFromTheKeyboard& f) {
             ImpostaVisualizzazione(f.p, f.w->Vista(), kFaseFine, "Fine", "Farmagross Nord");
             f.w->Vista().SetText("TextMess", "Trasmissione Terminata Correttamente");
             C(*f.w, "TextMess")->setFocus();
         },
         {"TextMess", "CmdNaviga", "CmdChiudi_0", "WebBrowser1"}},
    };
    // The browser's own page is the web engine's to walk with Tab: here the browser has no page view.
    p.opzioni.bSenzaSchermo = true;
    for (const auto& k : casi) {
        SCOPED_TRACE(k.caso);
        ApriSchermo();
        k.prepara(*this);
        Aggiorna();
        QStringList giro;
        for (int i = 0; i < 12; ++i) {
            QWidget* prima = Fuoco();
            ASSERT_NE(prima, nullptr);
            const QImage conFuoco = Area(*prima);
            QTest::keyClick(prima, Qt::Key_Tab);
            Aggiorna();
            ASSERT_NE(Fuoco(), prima) << "Tab stays on " << prima->objectName().toStdString();
            EXPECT_NE(conFuoco, Area(*prima)) << prima->objectName().toStdString() << " shows no focus";
            giro << prima->objectName();
        }
        for (const char* nome : k.raggiunti)
            EXPECT_TRUE(giro.contains(QString::fromLatin1(nome))) << nome << ": " << giro.join(' ').toStdString();
        // Hidden buttons take no turn.
        for (const char* nome : {"CmdConferma", "CmdAnnulla", "CmdNaviga"}) {
            if (!C(*w, nome)->isVisible()) {
                EXPECT_FALSE(giro.contains(QString::fromLatin1(nome))) << nome;
            }
        }
        w.reset();
    }
}

// Every window fits 1024x768 whatever the settings hold: a description of 255 characters in the settings
// window (its heading cut with "…", never widened) and in the wholesaler menu (cut with "…" and whole in its
// tip), a long dial-up entry and a mail interface in the lists.
TEST_F(WindowsFromTheKeyboard, EveryWindowFitsWithTheLongestSettings) {
    const std::string lunga = [] {
        std::string s;
        while (s.size() < 255) s += "Farmacia Centrale di Sant'Antonio Abate, deposito ";
        return s.substr(0, 255);
    }();
    t.dialup.entries = {std::string(200, 'R')};
    SlotLungo("01", lunga);
    SlotLungo("03", lunga, "POSTA");
    ApriSchermo();
    w->Eventi().AggiornaMenu();
    Aggiorna();
    EXPECT_LE(w->minimumSizeHint().width(), kLarghezzaSchermo);
    for (const char* voce : {"MNU_CON_GROSS1", "MNU_SET_GROSS1"}) {
        auto* a = w->findChild<QAction*>(voce);
        ASSERT_NE(a, nullptr) << voce;
        EXPECT_TRUE(a->text().endsWith(QChar(0x2026))) << voce << ": " << a->text().toStdString();
        EXPECT_EQ(w->Vista().Text(voce), lunga) << voce;  // the caption stays whole
        EXPECT_EQ(a->toolTip().toStdString(), lunga) << voce;
    }
    for (QMenu* m : w->findChildren<QMenu*>()) {
        m->ensurePolished();
        EXPECT_LE(m->sizeHint().width(), kLarghezzaSchermo) << m->objectName().toStdString();
    }

    for (const char* slot : {"01", "03"}) {
        SCOPED_TRACE(slot);
        p.opzioni.sGrossistaSelezionato = slot;
        FrmImpostazioni d(p, CollegamentiFrmImpostazioni{});
        d.Carica();
        d.show();
        Aggiorna();
        for (const QSize s : {d.minimumSizeHint(), d.sizeHint(), d.size()}) {
            EXPECT_LE(s.width(), kLarghezzaSchermo) << s.width() << "x" << s.height();
            EXPECT_LE(s.height(), kAltezzaUtile) << s.width() << "x" << s.height();
        }
        auto* intestazione = d.findChild<EtichettaRidotta*>("LblSpazioGrigio_0");
        ASSERT_NE(intestazione, nullptr);
        EXPECT_TRUE(intestazione->Ridotta());
        EXPECT_EQ(intestazione->text().toStdString(), lunga);
        for (const char* b : {"CmdSalva_0", "CmdAnnulla_0", "CmdEsci_0"}) {
            QWidget* pulsante = C(d, b);
            EXPECT_LE(pulsante->mapTo(&d, QPoint(pulsante->width(), 0)).x(), d.width()) << b;
        }
    }
}

// A refused entry of the settings window puts the focus on its field.
TEST_F(WindowsFromTheKeyboard, SettingsRefusalFocusesTheFaultyField) {
    SlotLungo("03", "Farmagross Nord");
    p.opzioni.sGrossistaSelezionato = "03";
    FrmImpostazioni d(p, CollegamentiFrmImpostazioni{});
    d.Carica();
    Attiva(d);
    const struct {
        const char* campo;
        const char* testo;
    } casi[] = {{"ITimeMaxOrd_0", "99999"}, {"ICodiceCliente_0", ""}};
    for (const auto& k : casi) {
        SCOPED_TRACE(k.campo);
        auto* campo = C<QLineEdit>(d, k.campo);
        campo->setText(QString::fromLatin1(k.testo));
        C(d, "IDescrizioneCollegamento_0")->setFocus();
        t.msgbox.calls.clear();
        QTest::keyClick(Fuoco(), Qt::Key_F1);
        ASSERT_EQ(t.msgbox.calls.size(), 1u);
        EXPECT_EQ(Fuoco(), campo);
        campo->setText(QString::fromLatin1(k.campo == std::string("ITimeMaxOrd_0") ? "600" : "12345"));
    }
}

// A second call starts on a window that shows nothing of the first: while its request window waits (the
// message composer), the caption names the new wholesaler, the order reference, the note and the message
// are gone, the status strip starts blank (no "Fine Collegamento", 100%, "2 di 2" or the last call's trail).
// A PHT order window left without an order leaves the idle window, not the last answer.
TEST_F(WindowsFromTheKeyboard, ASecondCallShowsNothingOfTheFirst) {
    ApriSchermo();
    RispostaOrdine();
    ASSERT_TRUE(w->Eventi().MostraRispostaMancanti());
    // What the first call left in the status strip.
    Write_Status(p, "Fine Collegamento ", "", 100, 100, "00:00:10", "00:01:20");
    w->Vista().SetText("nblocchi", "2 di 2");
    p.sessione.sTracciaEventi = " Ricezione IFCK OK ";
    w->Vista().SetText("SitStatus", p.sessione.sTracciaEventi);
    Aggiorna();
    ASSERT_EQ(w->Vista().Text("LblRifOrdineGrossista"), "RIF-ORD-2026-0001234");
    ASSERT_TRUE(C(*w, "PictureMessaggio")->isVisible());

    auto riga = [](const std::string& k, const std::string& v) { return PadRight(k, 10) + ":" + v + "\r\n"; };
    Scrivi("MvnConn02.par", riga("Connect", "Grossista Prova Sud") + riga("Code", "12345") + riga("Mode", "FTP") +
                                riga("Interface", "ORDINE") + riga("SendMes", "YES") + riga("FTP-DELAY", "0") +
                                riga("FTP-RETRY", "1"));
    // The second call has an order of its own to send (a call without one is refused before any window).
    Scrivi("ordseq.txt", "000000000R002\r\n0127451680002\r\n");
    Scrivi("IFCK02_IN_MORVEN.DAT", "T02\r\nZ\r\n");
    bool visto = false;
    std::function<void()> guarda = [&] {
        auto* m = qobject_cast<FrmMessaggio*>(QApplication::activeModalWidget());
        if (!m) return QTimer::singleShot(10, guarda);
        visto = true;
        Aggiorna();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("MorvenClient (Connessione con Grossista Prova Sud )"));
        EXPECT_EQ(w->Vista().Text("LblSpazioGrigio"), "Grossista Prova Sud");
        for (const std::string& c : FakeView::TestiChiamata()) EXPECT_EQ(w->Vista().Text(c), "") << c;
        EXPECT_EQ(C<QProgressBar>(*w, "Avanzamento")->value(), 0);
        EXPECT_FALSE(C(*w, "PictureinfoOrdine")->isVisible());
        EXPECT_FALSE(C(*w, "PictureMessaggio")->isVisible());
        EXPECT_FALSE(w->Lista()->isVisible());
        Foto(*w, "main-second-call.png");
        QTest::keyClick(C(*m, "Imessaggio"), Qt::Key_Escape);  // nothing typed: closes at once
    };
    QTimer::singleShot(0, guarda);
    // The call goes on after the composer; its FTP line is refused at once in this test.
    DialoghiQt dialoghi(w.get());
    SceltaChiamata(p, "02", &dialoghi);
    EXPECT_TRUE(visto);
    EXPECT_EQ(p.sessione.sTracciaEventi.find(" Ricezione IFCK OK "), std::string::npos);
}

TEST_F(WindowsFromTheKeyboard, PhtWindowLeftWithoutAnOrderLeavesTheIdleWindow) {
    c.SceltaChiamata = [this](Programma& q, std::string& slot) {
        DialoghiQt dialoghi(w.get());
        return SceltaChiamata(q, slot, &dialoghi);
    };
    ApriSchermo();
    RispostaOrdine();
    ASSERT_TRUE(w->Eventi().MostraRispostaMancanti());
    CopiaPht();
    auto riga = [](const std::string& k, const std::string& v) { return PadRight(k, 10) + ":" + v + "\r\n"; };
    Scrivi("MvnConn03.par", riga("Connect", "Grossista PHT") + riga("Code", "12345") + riga("Mode", "FTP") +
                                riga("Interface", "IFCK") + riga("ModeIFCK", "YES") + riga("OrdinePht", "YES") +
                                riga("Comp-MVN", "YES"));
    std::function<void()> esci = [&] {
        auto* o = qobject_cast<FrmOrdinePht*>(QApplication::activeModalWidget());
        if (!o) return QTimer::singleShot(10, esci);
        t.msgbox.answers = {kMsgYes};
        QTest::keyClick(o, Qt::Key_F10);
    };
    QTimer::singleShot(0, esci);
    p.opzioni.sGrossistaSelezionato = "03";
    w->Eventi().Timer1_Timer();
    Aggiorna();
    EXPECT_FALSE(w->Lista()->isVisible());
    EXPECT_FALSE(C(*w, "PictureMessaggio")->isVisible());
    EXPECT_FALSE(C(*w, "PictureinfoOrdine")->isVisible());
    EXPECT_EQ(w->Vista().Text("TextMess"), "");
    EXPECT_EQ(w->Vista().Text("LblRifOrdineGrossista"), "");
    EXPECT_EQ(w->Vista().Text("LblSpazioRosso"), "Morven");
    EXPECT_FALSE(w->windowTitle().contains(QStringLiteral("Grossista PHT"))) << w->windowTitle().toStdString();
}

// The answers show whole on the screen: an order answer with the widest fields shows every column, "Nota"
// included, without a horizontal scroll bar, with the order information and the message below the list;
// an availability answer shows the wholesaler's message too.
TEST_F(WindowsFromTheKeyboard, AnswersShowWholeWithTheirMessages) {
    ApriSchermo();
    RispostaOrdine();
    ASSERT_TRUE(w->Eventi().MostraRispostaMancanti());
    Aggiorna();
    QTableWidget* lista = w->Lista();
    EXPECT_TRUE(C(*w, "PictureinfoOrdine")->isVisible());
    EXPECT_TRUE(C(*w, "PictureMessaggio")->isVisible());
    EXPECT_EQ(lista->horizontalScrollBar()->maximum(), 0) << "columns wider than the list";
    const int nota = lista->columnCount() - 1;
    ASSERT_EQ(lista->horizontalHeaderItem(nota)->text(), QStringLiteral("Nota"));
    EXPECT_LE(lista->horizontalHeader()->sectionViewportPosition(nota) + lista->columnWidth(nota),
              lista->viewport()->width());
    EXPECT_GE(lista->columnWidth(nota), lista->fontMetrics().horizontalAdvance(QStringLiteral("Consegna ridotta 50%")));
    EXPECT_GE(lista->viewport()->height(), 6 * lista->verticalHeader()->defaultSectionSize());

    Disponibilita();
    Scrivi("msgrx.txt", "Offerta valida fino a esaurimento\r\n");
    ASSERT_TRUE(w->Eventi().MostraRispostaMancanti());
    Aggiorna();
    EXPECT_TRUE(C(*w, "PictureMessaggio")->isVisible());
    EXPECT_NE(w->Vista().Text("TextMess").find("Offerta valida fino a esaurimento"), std::string::npos);
    EXPECT_EQ(lista->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(lista->width(), w->width() - 40);
}

// The smaller things: the information window opens framed in the middle of the main window, clear of the
// status strip; a message box is wide enough for its title.
TEST_F(WindowsFromTheKeyboard, InformationWindowFramedAndMessageBoxTitlesWhole) {
    ApriSchermo();
    w->move(0, 0);
    QApplication::setActiveWindow(w.get());
    FrmSplash splash(p);
    splash.show();
    Aggiorna();
    EXPECT_FALSE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    ImpostaVisualizzazione(p, w->Vista(), kFaseCollegamento, "Collegamento", "Grossista Prova Sud");
    Aggiorna();
    const QRect striscia(C(*w, "PictureMenu_1")->mapToGlobal(QPoint(0, 0)), C(*w, "PictureMenu_1")->size());
    EXPECT_FALSE(splash.frameGeometry().intersects(striscia));
    splash.close();

    for (const char* titolo : {"Salva Impostazioni", "Connessione con Grossista Prova Sud", "Emissione Ordine PHT"}) {
        QtMessageBoxes box;
        box.piattaforma = "xcb";  // shown, as on a screen
        int larghezza = 0, richiesta = 0;
        box.prima = [&](QMessageBox& m) {
            QTimer::singleShot(0, &m, [&m, &larghezza, &richiesta] {
                larghezza = m.width();
                richiesta = LarghezzaPerTitolo(m);
                m.buttons().front()->click();
            });
        };
        box.MsgBox("Spento", 16, titolo, nullptr);
        EXPECT_GE(larghezza, richiesta) << titolo;
        EXPECT_GT(richiesta, QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromLatin1(titolo)))
            << titolo;
    }
}

}  // namespace
}  // namespace morven::testing
