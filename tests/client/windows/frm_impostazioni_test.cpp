// FrmImpostazioni as the pharmacist meets it, offscreen: the form's controls and layouts, edits that count
// and fillings that don't, the interlocks through real clicks, save with F1 read back byte for byte,
// abandon with F3, the modal window from the menu and a configuration-only run that saves and ends.
//
// With MORVEN_DOCS_DIR set, the test of the link modes saves a picture of the window for each of them:
//   MORVEN_DOCS_DIR=$PWD/docs QT_QPA_PLATFORM=offscreen build/bin/client_windows_tests
//       --gtest_filter='FrmImpostazioniTest.EachLinkMode*'
#include "client/windows/frm_impostazioni.h"

#include "client/engine/message_box.h"
#include "client/engine/settings.h"
#include "client/presenters/keys.h"
#include "tests/client/windows/qt_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace morven {
namespace {

using morven::testing::App;

// The widget is an item of the layout or of one nested in it.
bool NelLayout(QLayout* l, QWidget* w) {
    // Searches depth first. A direct widget item matches, a nested layout is searched recursively,
    // and spacers fall through to the next index. An empty layout gives false.
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* it = l->itemAt(i);
        if (it->widget() == w) return true;
        if (it->layout() && NelLayout(it->layout(), w)) return true;
    }
    return false;
}

// This is the baseline slot the tests copy and then change: one phone number, all three addresses
// filled, the ORDINE interface and IFCK mode off. Its nine-character client code fits the maximum
// length the filled form reports.
ImpostazioniGrossista Impostazioni() {
    ImpostazioniGrossista s;
    s.sConnect = "Farmagross Nord";
    s.sCodiceCliente = "009876500";
    s.aTelefono = {"0212345", "", ""};
    s.aIndirizzoIp = {"127.0.0.1", "127.0.0.1", "127.0.0.1"};
    s.sInterfaccia = "ORDINE";
    s.bModeIFCK = false;
    return s;
}

// The fixture holds the dialog under test. TearDown destroys it before the base fixture's own
// teardown runs.
struct FrmImpostazioniTest : morven::testing::WindowFixture {
    std::unique_ptr<FrmImpostazioni> d;

    void TearDown() override {
        d.reset();
        WindowFixture::TearDown();
    }
    // The file name follows the slot. For example, slot "03" gives MvnConn03.par, the file
    // ApriDialogo's default slot makes the dialog load.
    void ScriviSlot(const std::string& slot, const ImpostazioniGrossista& s) {
        Scrivi("MvnConn" + slot + ".par", TestoImpostazioni(s));
    }
    // The slot is chosen before the dialog is built, and Carica fills it before show. The event
    // pass lets visibility and focus settle before tests check isVisible or send keys.
    void ApriDialogo(const std::string& slot = "03") {
        p.opzioni.sGrossistaSelezionato = slot;
        d = std::make_unique<FrmImpostazioni>(p, CollegamentiFrmImpostazioni{});
        d->Carica();
        d->show();
        QCoreApplication::processEvents();
    }
    template <class T = QWidget>
    T* C(const char* nome) {
        // Controls are found by name plus "_0", so C("IPorta") looks up "IPorta_0". A missing
        // control records a failure naming it and gives null.
        T* w = d->findChild<T*>(QString(nome) + "_0");
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    void Premi(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* f = QApplication::focusWidget();
        // A key goes to the focused widget only if that widget is inside this dialog. Otherwise it
        // goes to the description field, so F1 and F3 still reach the dialog when focus is
        // elsewhere or nowhere.
        QTest::keyClick(f && f->window() == d.get() ? f : C("IDescrizioneCollegamento"), k, m);
    }
    // A click on the box's caption (a box may be wider than its caption in its grid cell).
    void Clicca(const char* nome) {
        QWidget* w = C(nome);
        // The click lands 6 pixels from the left edge, at half the height.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }
    void Foto(const std::string& nome) {
        // This does nothing unless MORVEN_DOCS_DIR is set, so normal runs save no pictures.
        const QByteArray cartella = qgetenv("MORVEN_DOCS_DIR");
        if (cartella.isEmpty()) return;
        // Twenty event passes let pending layout and painting finish before the window is grabbed.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        d->grab().save(QString::fromLocal8Bit(cartella) + "/" + QString::fromStdString(nome), "PNG");
    }
};

TEST_F(FrmImpostazioniTest, EveryControlHasItsNameAndALayout) {
    ApriDialogo();
    const char* controlli[] = {
        "IDescrizioneCollegamento", "ICodiceCliente", "ICodGrossista", "lblCodGrossista", "IPasswd", "IUser",
        "LblPassword", "LbUser", "CmbRAS", "ITelefono1", "ITelefono2", "ITelefono3", "IIp1", "IIp2", "IIp3",
        "IPorta", "LblPorta", "ChkIncrementoPorta", "CmbCOM", "CmbSPEED", "CmbSetting", "ISettaggioModem",
        "ChkInternet", "ChkMisto", "ChkModeFTP", "ChkCompatibilita2003", "ChkChiusuraAutomatica", "ChkBrowser",
        "ChkExtBrowser", "ChkDisplay", "ChkInvioMessaggio", "ChkMotivazioniCPJ", "ChkTcpDirect", "OptIFCK",
        "OptOrdine", "OptPosta", "ChkRichiestaDatiConsegna", "ChkAccettazioneAllineamentoACollo",
        "ChkAccettazioneProdottoSostitutivo", "ChkAccettazioneConsegnaDifferita", "ChkOrdineValorizzato",
        "ChkSoloMancanti", "ChkDisponibilita", "ChkRicDocumenti", "ChkOrdinePht", "CmbTipoCollegamento",
        "FrameIFCK", "FrameOrdine", "FramePosta", "FrameInternet", "FrameTelefono", "LblSpazioRosso",
        "LblSpazioGrigio", "CmdSalva", "CmdAnnulla", "CmdEsci", "ITimeMaxOrd", "ITimeMaxRxP", "ITimeMaxTxP",
        "ITmConnNor", "ITmConnInt", "ITmConnRas", "IFtpDelay", "IFtpRetry", "IStorico"};
    // Each lookup records its own failure, so one run names every missing control.
    for (const char* c : controlli) C(c);
    // The std::string temporary lives until the end of the full call, so c_str stays valid inside
    // C.
    for (const CampoNumerico& n : kCampiNumerici) C(std::string(n.controllo).c_str());
    // No absolute positions: every widget of the form sits in its parent's layout.
    for (QWidget* w : d->findChildren<QWidget*>()) {
        // Top-level windows, parentless widgets and children of a combo box are skipped.
        if (w->isWindow() || !w->parentWidget() || w->parentWidget()->inherits("QComboBox")) continue;
        // Qt's own helpers (named qt_...) and unnamed widgets are skipped too, so only the form's
        // named widgets must sit in a layout.
        if (w->objectName().startsWith("qt_") || w->objectName().isEmpty()) continue;
        // This stops at the first parent with no layout, since NelLayout needs one to search.
        ASSERT_NE(w->parentWidget()->layout(), nullptr) << w->objectName().toStdString();
        EXPECT_TRUE(NelLayout(w->parentWidget()->layout(), w)) << w->objectName().toStdString();
    }
    EXPECT_FALSE(C<QComboBox>("CmbTipoCollegamento")->isEditable());
    EXPECT_EQ(C<QLineEdit>("IPasswd")->echoMode(), QLineEdit::Password);
}

TEST_F(FrmImpostazioniTest, FillingIsNotAnEditButTypingIs) {
    ScriviSlot("03", Impostazioni());
    ApriDialogo();
    // Loading the slot from its file fills every field but leaves the form unmodified.
    EXPECT_FALSE(d->Eventi().Modificato());
    EXPECT_EQ(C<QLineEdit>("ITelefono1")->text(), "0212345");
    EXPECT_EQ(C<QComboBox>("CmbTipoCollegamento")->currentText(), "ORDINE");
    EXPECT_EQ(C<QComboBox>("CmbCOM")->currentText(), "Com1");
    EXPECT_EQ(C<QLineEdit>("ICodiceCliente")->maxLength(), 9);

    // A text the interface list does not hold leaves it as it was.
    EXPECT_THROW(d->Vista().SetText(Ctl("CmbTipoCollegamento"), "OLTREMA"), ErroreMorven);
    EXPECT_EQ(C<QComboBox>("CmbTipoCollegamento")->currentText(), "ORDINE");

    // A single typed character is enough to mark the form modified.
    QTest::keyClicks(C("ITelefono2"), "x");
    EXPECT_TRUE(d->Eventi().Modificato());
}

TEST_F(FrmImpostazioniTest, InterlocksThroughClicks) {
    // IFCK mode and internet are both on, so the IFCK frame starts out shown.
    ImpostazioniGrossista s = Impostazioni();
    s.bModeIFCK = true;
    s.bModoInternet = true;
    s.bCompMvn = true;
    ScriviSlot("03", s);
    ApriDialogo();
    EXPECT_TRUE(C("FrameIFCK")->isVisible());
    EXPECT_FALSE(C("FrameOrdine")->isVisible());

    Clicca("ChkDisponibilita");
    Clicca("ChkOrdinePht");
    // After both clicks only the second box is checked: in this state the two exclude each other.
    EXPECT_FALSE(C<QCheckBox>("ChkDisponibilita")->isChecked());
    EXPECT_TRUE(C<QCheckBox>("ChkOrdinePht")->isChecked());
    EXPECT_TRUE(d->Eventi().Modificato());

    // Internet was on in the file, so this click turns it off. The address fields go disabled, the
    // phone fields enabled, and the password and IFCK option hidden.
    Clicca("ChkInternet");
    EXPECT_FALSE(C("IPasswd")->isVisible());
    EXPECT_FALSE(C("OptIFCK")->isVisible());
    EXPECT_FALSE(C("IIp1")->isEnabled());
    EXPECT_TRUE(C("ITelefono1")->isEnabled());

    Clicca("OptOrdine");
    EXPECT_TRUE(C("FrameOrdine")->isVisible());
    EXPECT_FALSE(C("FrameIFCK")->isVisible());
    EXPECT_FALSE(C<QRadioButton>("OptIFCK")->isChecked());

    auto* tipo = C<QComboBox>("CmbTipoCollegamento");
    tipo->setCurrentIndex(tipo->findText("CPJ"));
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the form's
    // handler as a user's choice would.
    emit tipo->activated(tipo->currentIndex());
    EXPECT_TRUE(C("ICodGrossista")->isVisible());
    // With CPJ the client code shrinks to 7 characters, where the ORDINE slot had 9.
    EXPECT_EQ(C<QLineEdit>("ICodiceCliente")->maxLength(), 7);
    EXPECT_EQ(C<QComboBox>("CmbSetting")->currentText(), "E,7,1");
}

TEST_F(FrmImpostazioniTest, F1SavesAFileThatReadsBackByteForByte) {
    ScriviSlot("03", Impostazioni());
    ApriDialogo();
    C<QLineEdit>("IDescrizioneCollegamento")->clear();
    QTest::keyClicks(C("IDescrizioneCollegamento"), "Farmagross Sud");
    C<QLineEdit>("ICodiceCliente")->clear();
    // Eight digits are typed into the nine-character code. The save stores and shows "987654320",
    // one zero added at the end.
    QTest::keyClicks(C("ICodiceCliente"), "98765432");
    C<QLineEdit>("IPorta")->clear();
    QTest::keyClicks(C("IPorta"), "4000");
    // The third address is left empty, so an empty field also goes through the save.
    C<QLineEdit>("IIp3")->clear();
    Premi(Qt::Key_F1);
    ASSERT_EQ(t.msgbox.calls.size(), 1u);
    EXPECT_EQ(t.msgbox.calls[0].title, "Salva Impostazioni");
    EXPECT_FALSE(d->Eventi().Modificato());

    const std::string salvato = Leggi("MvnConn03.par");
    // rfind at position 0 checks that the file begins with these two CRLF lines.
    EXPECT_EQ(salvato.rfind("Connect   :Farmagross Sud\r\nCode      :987654320\r\n", 0), 0u) << salvato;
    EXPECT_NE(salvato.find("Porta     :4000\r\n"), std::string::npos) << salvato;
    EXPECT_EQ(C<QLineEdit>("ICodiceCliente")->text(), "987654320");
    // What the file says, written again, is the same file.
    TestProgram altro{dir.path()};
    ASSERT_TRUE(LeggiImpostazioni(altro.p, dir / "MvnConn03.par"));
    EXPECT_EQ(TestoImpostazioni(altro.p.impostazioni), salvato);
}

TEST_F(FrmImpostazioniTest, F3AbandonsChangesAfterTheQuestion) {
    ScriviSlot("03", Impostazioni());
    ApriDialogo();
    QTest::keyClicks(C("ITelefono2"), "555");
    // Answering No keeps the typed phone number.
    t.msgbox.answers = {kMsgNo};
    Premi(Qt::Key_F3);
    EXPECT_EQ(C<QLineEdit>("ITelefono2")->text(), "555");
    Premi(Qt::Key_F3, Qt::ShiftModifier);  // not a key of the window
    // Still one call: Shift+F3 asked nothing.
    EXPECT_EQ(t.msgbox.calls.size(), 1u);
    t.msgbox.answers = {kMsgYes};
    Premi(Qt::Key_F3);
    // Answering Yes reloads the slot, whose second phone is empty.
    EXPECT_EQ(C<QLineEdit>("ITelefono2")->text(), "");
    EXPECT_FALSE(d->Eventi().Modificato());
    // Escape is the close box: the closing question would come first, but nothing is changed now.
    Premi(Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(t.end.calls, 0);
}

TEST_F(FrmImpostazioniTest, ModalFromTheMenuRebuildsTheMenuAfterSaving) {
    std::unique_ptr<FrmImpostazioni> modale;
    // The menu's callback builds the dialog into modale, so the test can reach it afterwards.
    c.MostraImpostazioni = [&](bool m) { MostraFrmImpostazioni(p, *w, modale, m); };
    Apri();
    w->Carica("");
    bool visto = false;
    // The menu click below blocks until the modal dialog closes. This zero-delay timer runs inside
    // its event loop: it types a description and code, saves with F1 and closes with F10. A failed
    // ASSERT here only leaves the lambda.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(modale);
        visto = modale->isVisible() && modale->isModal();
        auto* descrizione = modale->findChild<QLineEdit*>("IDescrizioneCollegamento_0");
        QTest::keyClicks(descrizione, "Farmagross Ovest");
        QTest::keyClicks(modale->findChild<QLineEdit*>("ICodiceCliente_0"), "12345");
        QTest::keyClick(descrizione, Qt::Key_F1);
        QTest::keyClick(descrizione, Qt::Key_F10);
    });
    w->Eventi().SmartMenu_ItemClick("MNU_SET_GROSS2");
    EXPECT_TRUE(visto);
    EXPECT_FALSE(modale->isVisible());
    // After the save the menu is rebuilt, and the second slot's entry takes the new description
    // and is enabled.
    EXPECT_EQ(w->Vista().Text("MNU_CON_GROSS2"), "Farmagross Ovest");
    EXPECT_TRUE(w->Vista().Enabled("MNU_CON_GROSS2"));
    EXPECT_EQ(p.impostazioni.sConnect, "");  // the running program's settings are untouched
    EXPECT_EQ(t.end.calls, 0);
    modale.reset();
}

TEST_F(FrmImpostazioniTest, ConfigurationOnlyRunSavesAndEnds) {
    c.MostraImpostazioni = [&](bool m) { MostraFrmImpostazioni(p, *w, d, m); };
    Apri();
    // The slot in the argument is used as written, "0003", which is why the file below is
    // MvnConn0003.par. The text after it becomes the description.
    w->Carica("/BLKCFG:0003 Farmagross Sud");
    ASSERT_TRUE(d);
    // A configuration-only run shows the dialog alone, not modal, with the main window hidden.
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(C<QLineEdit>("IDescrizioneCollegamento")->text(), "Farmagross Sud");
    QTest::keyClicks(C("ITelefono1"), "0299");
    QTest::keyClicks(C("ICodiceCliente"), "12345");
    Premi(Qt::Key_F1);
    EXPECT_EQ(Leggi("MvnConn0003.par").rfind("Connect   :Farmagross Sud\r\n", 0), 0u);
    EXPECT_NE(Leggi("MvnConn0003.par").find("Phone 1   :0299\r\n"), std::string::npos);
    // Saving does not end the run.
    EXPECT_EQ(t.end.calls, 0);
    Premi(Qt::Key_F10);
    // F10 does, once, and the end file appears in the directory.
    EXPECT_EQ(t.end.calls, 1);
    EXPECT_TRUE(FileExists(dir / "MorvenClient.end"));
}

TEST_F(FrmImpostazioniTest, EachLinkModeShowsItsControls) {
    struct Caso {
        const char* foto;
        const char* modo;  // the Mode line
        const char* interfaccia;
        bool ifck;
        const char* frame;
        bool telefono, internet;
    };
    const Caso casi[] = {
        {"settings-modem.png", "NORMALE", "ORDINE", false, "FrameOrdine", true, false},
        {"settings-internet.png", "INTERNET", "NOTIZIE", false, "FrameOrdine", false, true},
        {"settings-mixed.png", "MISTO", "ORDINE", false, "FrameOrdine", true, true},
        {"settings-ftp-ifck.png", "FTP", "IFCK", true, "FrameIFCK", false, true},
        {"settings-mail.png", "INTERNET", "POSTA", false, "FramePosta", false, true},
    };
    // Each case writes its own slot and opens a fresh dialog on it.
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.foto);
        ImpostazioniGrossista s = Impostazioni();
        s.sConnect = std::string("Farmagross Nord - ") + k.modo;
        s.bModeIFCK = k.ifck;
        s.bCompMvn = k.ifck;
        s.bSoloManc = k.ifck;
        s.sInterfaccia = k.interfaccia;
        s.aTelefono = {"0212345", "0212346", ""};
        s.aIndirizzoIp = {"127.0.0.1", "127.0.0.2", "127.0.0.1"};
        s.sUser = "farmacia";
        s.sPassword = "segreta";
        std::string testo = TestoImpostazioni(s);
        const std::string mode = "Mode      :NORMALE";
        // The settings are written with Mode NORMALE, and that line is then rewritten to the
        // case's mode before the file is saved.
        testo.replace(testo.find(mode), mode.size(), std::string("Mode      :") + k.modo);
        Scrivi("MvnConn03.par", testo);
        ApriDialogo();
        // Exactly the case's frame is visible and the other two are hidden.
        for (const char* f : {"FrameOrdine", "FrameIFCK", "FramePosta"})
            EXPECT_EQ(C(f)->isVisible(), f == std::string(k.frame)) << f;
        EXPECT_EQ(C("ITelefono1")->isEnabled(), k.telefono);
        EXPECT_EQ(C("IIp1")->isEnabled(), k.internet);
        // Every call over TCP uses the port, an exchange-file slot's too: it can be set in every mode.
        EXPECT_TRUE(C("IPorta")->isEnabled());
        EXPECT_TRUE(C("ChkIncrementoPorta")->isEnabled());
        // User and password are shown only in the modes that use internet.
        EXPECT_EQ(C("IUser")->isVisible(), k.internet);
        EXPECT_FALSE(d->Eventi().Modificato());
        Foto(k.foto);
        // Dropping the dialog lets the next case's ApriDialogo build a new one from the rewritten
        // file.
        d.reset();
    }
}

}  // namespace
}  // namespace morven
