// The connection settings window's behaviour on a recording view: the client-code and interface rules, the
// address fall-back, what the window shows for each link mode, the interlocks, save, abandon, exit and the
// function keys, and the configuration-only run.
#include "client/presenters/settings_dialog.h"

#include "client/engine/interface_names.h"
#include "client/engine/message_box.h"
#include "client/engine/programma.h"
#include "client/engine/settings.h"
#include "client/engine/testing/test_program.h"
#include "client/presenters/keys.h"
#include "platform/core/files.h"
#include "tests/client/session/settings_form.h"
#include "tests/platform/core/temp_dir.h"

#include <gtest/gtest.h>

namespace morven {
namespace {

// The order-interface cases all match one rule: the trimmed code is zero-padded on the left to
// seven characters, "00" follows, and the whole is cut to nine. So "98765" becomes "0098765" and
// then "009876500", while "98765432" becomes "9876543200" and then "987654320".
TEST(SettingsDialogRules, ClientCodeNormaliser) {
    struct Caso {
        const char* interfaccia;
        const char* codice;
        const char* grossista;
        const char* atteso;
    };
    // Every expected CPJ value has fourteen characters: the code's first seven characters,
    // zero-padded, then three characters that change with them, then the wholesaler code. That is
    // why "123456789" gives the same result as "1234567".
    const Caso casi[] = {
        {"ORDINE", "98765", "", "009876500"},
        {"ORDINE", "9876543", "", "987654300"},
        {"ORDINE", "98765432", "", "987654320"},
        {"ORDINE", " 12 ", "", "000001200"},      // short: trimmed, padded on the left, then "00"
        {"ORDINE", "1234567890", "", "123456789"},  // long: cut to 9
        {"NOTIZIE", "", "", "000000000"},
        {"CPJ", "1234567", "0042", "12345670720042"},
        {"CPJ", "12", "0042", "00000120970042"},
        {"CPJ-AAAA", "12A4567", "0001", "12A45670750001"},  // a non-digit counts 0 in the check part
        {"CPJ", "123456789", "0042", "12345670720042"},     // only the first 7 characters count
    };
    // The interface and the raw code are streamed with each failure, so a failing row can be told
    // apart.
    for (const Caso& c : casi)
        EXPECT_EQ(NormalizzaCodiceCliente(c.interfaccia, c.codice, c.grossista), c.atteso)
            << c.interfaccia << " " << c.codice;
}

TEST(SettingsDialogRules, InterfaceRule) {
    struct Caso {
        SceltaInterfaccia s;
        const char* atteso;
    };
    // The lambda's arguments follow the aggregate's field order: mail, partner, IFCK, list item,
    // availability, documents, PHT.
    auto scelta = [](bool posta, bool partner, bool ifck, const char* elenco, bool disp, bool docs, bool pht) {
        return SceltaInterfaccia{posta, partner, ifck, elenco, disp, docs, pht};
    };
    // The cases show the rule. With IFCK off, the list item is saved. IFCK alone gives "IFCK".
    // Mail gives "POSTA", or "OLTREMA" when the partner box is also set. With IFCK on,
    // availability gives "DISPONIBILITA'". Documents or PHT give "DOCUMENTI", even when
    // availability is set too.
    const Caso casi[] = {
        {scelta(false, false, false, "NOTIZIE", false, false, false), "NOTIZIE"},
        {scelta(false, false, true, "NOTIZIE", false, false, false), "IFCK"},
        {scelta(true, false, true, "ORDINE", false, false, false), "POSTA"},
        {scelta(true, true, false, "ORDINE", false, false, false), "OLTREMA"},
        {scelta(false, false, true, "ORDINE", true, false, false), "DISPONIBILITA'"},
        {scelta(false, false, true, "ORDINE", false, true, false), "DOCUMENTI"},
        {scelta(false, false, true, "ORDINE", false, false, true), "DOCUMENTI"},
        {scelta(false, false, true, "ORDINE", true, true, false), "DOCUMENTI"},  // the later rule wins
    };
    for (const Caso& c : casi) EXPECT_EQ(InterfacciaDaSalvare(c.s), c.atteso) << c.atteso;
}

// Whatever the window's boxes and list say, it saves a name of the interface table, so the reader knows
// what the slot is; the list offers the table's list.
TEST(SettingsDialogRules, EverySavedInterfaceIsANameOfTheTable) {
    // The combo box is filled from this constant, so it must equal the table's own list.
    EXPECT_EQ(kInterfacceElenco, InterfacceElenco());
    for (const std::string& elenco : kInterfacceElenco) {
        // The loop covers all six booleans of SceltaInterfaccia, bits 0 to 5 of the counter, so 64
        // values walk every mix of boxes for each list item.
        for (int bit = 0; bit < 64; ++bit) {
            auto b = [&](int k) { return (bit >> k & 1) != 0; };
            const SceltaInterfaccia s{b(0), b(1), b(2), elenco, b(3), b(4), b(5)};
            const std::string nome = InterfacciaDaSalvare(s);
            // A null from CercaInterfaccia means the window could save a name the settings reader
            // cannot resolve.
            EXPECT_NE(CercaInterfaccia(nome), nullptr) << elenco << " " << bit << ": " << nome;
        }
    }
}

TEST(SettingsDialogRules, AddressFallBackAndNumbers) {
    // A blank or all-space address falls back to the first address. Any other text is kept as
    // typed.
    EXPECT_EQ(IndirizzoOPrimo("", "10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(IndirizzoOPrimo("   ", "10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(IndirizzoOPrimo("host2", "10.0.0.1"), "host2");

    // The range is inclusive at both ends, and surrounding spaces are trimmed before parsing.
    EXPECT_EQ(NumeroIntero("1", 1, 65535), 1);
    EXPECT_EQ(NumeroIntero(" 65535 ", 1, 65535), 65535);
    // Signs, decimals, letters, blanks and a digit string too long for any integer are all
    // refused, not clamped.
    for (const char* t : {"", " ", "0", "65536", "12a", "-5", "+5", "1.5", "99999999999999"})
        EXPECT_FALSE(NumeroIntero(t, 1, 65535)) << t;
}

// What the window saves the reader takes, and what the window refuses the reader refuses: at both ends
// of every number's range and one step beyond them, so no call runs on a number the window would not save
// and no number the window saved is refused.
TEST(SettingsDialogRules, TheWindowAndTheReaderShareEachNumbersRange) {
    testing::TempDir dir;
    TestProgram t(dir.path());
    const std::string file = dir / "MvnConn01.par";
    // For each numeric field, the test takes its limits from kCampiNumerici and its file key from
    // IntervalloDi. This ties the window's check and the reader's check to the same table.
    for (const CampoNumerico& n : kCampiNumerici) {
        const std::string_view chiave = IntervalloDi(n.campo).sChiave;
        // The four probes are one below the minimum, the minimum, the maximum and one above it.
        // They are computed as long, so the step past each limit is taken outside the field's own
        // range.
        for (const long v : {long{n.minimo} - 1, long{n.minimo}, long{n.massimo}, long{n.massimo} + 1}) {
            SCOPED_TRACE(std::string(chiave) + " " + std::to_string(v));
            const bool finestra = NumeroIntero(std::to_string(v), n.minimo, n.massimo).has_value();
            EXPECT_EQ(finestra, v >= n.minimo && v <= n.massimo);
            // Each probe rewrites the file as a single "key:value" line with CRLF. Only that one
            // value is under test.
            ReplaceFileAtomically(file, std::string(chiave) + ":" + std::to_string(v) + "\r\n");
            ASSERT_TRUE(LeggiImpostazioni(t.p, file));
            // The reader records an out-of-range value in aValoriRifiutati, so an empty list must
            // coincide with the window accepting the same text.
            EXPECT_EQ(t.p.impostazioni.aValoriRifiutati.empty(), finestra);
            if (finestra) {
                // The pointer to member in the table picks the field to compare. A value accepted
                // by both ends must be stored unchanged.
                EXPECT_EQ(t.p.impostazioni.*n.campo, v);
            }
        }
    }
}

// A settings file as the program writes it.
ImpostazioniGrossista Impostazioni() {
    // The values differ from the defaults wherever a test checks them: a three-entry phone list
    // ending in "ANSWER", a second address given as a host name, port 1121 and COM port 3.
    ImpostazioniGrossista s;
    s.sConnect = "Farmagross Nord";
    s.sCodiceCliente = "009876500";
    s.sPassword = "segreta";
    s.sUser = "farmacia";
    s.aTelefono = {"0212345", "0212346", "ANSWER"};
    s.nCommPort = 3;
    s.sSpeedComm = "57600";
    s.sSettings = "N,8,1";
    s.sModemSet = "AT&FE0V1&D2X1";
    s.aIndirizzoIp = {"127.0.0.1", "localhost", "127.0.0.2"};
    s.nPorta = 1121;
    s.bAutoIncPorta = true;
    s.sInterfaccia = "ORDINE";
    s.bModeIFCK = false;
    s.bDispOrdine = {true, true, true};
    s.bSendMes = true;
    return s;
}

// Each test gets its own temporary folder and program. The settings files it writes never reach
// another test.
struct SettingsDialog : ::testing::Test {
    morven::testing::TempDir dir;
    TestProgram t{dir.path()};
    Programma& p = t.p;
    FakeView form;
    int menu = 0, chiusure = 0;
    std::string fuoco;  // the control the window last gave the focus to
    std::unique_ptr<EventiFrmImpostazioni> w;

    SettingsDialog() {
        // The recording view only answers for declared controls, so the controls are declared
        // before the window is built.
        DichiaraControlli(form);
        // Slot "03" makes the window read and write MvnConn03.par, which is the path File returns.
        p.opzioni.sGrossistaSelezionato = "03";
    }
    std::string File() { return dir / "MvnConn03.par"; }
    void Scrivi(const ImpostazioniGrossista& s) { ASSERT_TRUE(ReplaceFileAtomically(File(), TestoImpostazioni(s))); }
    std::string Leggi() {
        std::string s;
        ReadWholeFile(File(), s);
        return s;
    }
    void Apri() {
        CollegamentiFrmImpostazioni c;
        c.RicostruisciMenu = [this] { ++menu; };
        // A close is counted only when Form_QueryUnload returns false. A true return means the
        // window chose to stay open.
        c.Chiudi = [this] {
            if (!w->Form_QueryUnload()) ++chiusure;
        };
        // Only the last focused control is kept. Tests clear it before an action and then compare
        // it.
        c.Fuoco = [this](std::string_view controllo) { fuoco = controllo; };
        w = std::make_unique<EventiFrmImpostazioni>(p, form, c);
        w->Form_Load();
    }
    // Ctl maps the short names used here to the declared control names, and every helper below
    // goes through it.
    std::string Testo(const char* c) { return form.Text(Ctl(c)); }
    int Valore(const char* c) { return form.Value(Ctl(c)); }
    bool Visibile(const char* c) { return form.Visible(Ctl(c)); }
    bool Abilitato(const char* c) { return form.Enabled(Ctl(c)); }
    void Spunta(const char* c, bool v) { form.SetValue(Ctl(c), v ? 1 : 0); }
    std::vector<std::string> Voci(const char* c) {
        std::vector<std::string> r;
        for (const ListItem& i : form.List(Ctl(c)).items) r.push_back(i.texts.at(0));
        return r;
    }
    // Gestisci_Tasto_Funzione takes the key by reference and may rewrite it. The parameter copy
    // absorbs that change.
    void Tasto(int tasto, int shift = 0) { w->Gestisci_Tasto_Funzione(tasto, shift); }
};

// The running program's settings are set to values unlike the file's. Any leak from the window
// into the program then shows in the checks after saving.
TEST_F(SettingsDialog, OpeningShowsTheSlotWithoutTouchingTheRunningProgram) {
    Scrivi(Impostazioni());
    t.dialup.entries = {"Ufficio", "Casa"};
    p.impostazioni.sConnect = "Sessione in corso";
    p.impostazioni.nPorta = 4000;
    p.percorsi.sFileImpostazioni = dir / "MvnConn01.par";
    p.opzioni.bDebug = true;
    Apri();

    // Loading fills every control, and those fills must not count as user edits, or exit would ask
    // about changes nobody made.
    EXPECT_FALSE(w->Modificato());  // filling the controls is not an edit
    EXPECT_EQ(w->FileImpostazioni(), File());
    EXPECT_EQ(Testo("LblSpazioRosso"), "Impostazioni");
    EXPECT_EQ(Testo("LblSpazioGrigio"), "Farmagross Nord");
    EXPECT_EQ(Testo("IDescrizioneCollegamento"), "Farmagross Nord");
    EXPECT_EQ(Testo("ICodiceCliente"), "009876500");
    // The order interface limits the client code to nine characters, and CPJ limits it to seven,
    // as the interlock test shows.
    EXPECT_EQ(form.Max(Ctl("ICodiceCliente")), 9);
    EXPECT_FALSE(Visibile("ICodGrossista"));
    EXPECT_EQ(Testo("ITelefono3"), "ANSWER");
    EXPECT_EQ(Testo("IIp2"), "localhost");
    EXPECT_EQ(Testo("IPorta"), "1121");
    // The file stores port 3 as a number. The combo box shows it as "Com3" and saving maps "ComN"
    // back to N.
    EXPECT_EQ(Testo("CmbCOM"), "Com3");
    EXPECT_EQ(Testo("CmbTipoCollegamento"), "ORDINE");
    // The fixture sets no maximum order time, so 600 comes from the defaults.
    EXPECT_EQ(Testo("ITimeMaxOrd"), "600");
    EXPECT_EQ(Valore("ChkDisplay"), 1);
    EXPECT_EQ(Valore("ChkInvioMessaggio"), 1);
    EXPECT_EQ(Voci("CmbSPEED"), kVelocitaSeriali);
    EXPECT_EQ(Voci("CmbSetting"), kFormatiSeriali);
    EXPECT_EQ(Voci("CmbTipoCollegamento"), kInterfacceElenco);
    // The COM list always offers Com1 to Com16, whatever the file holds.
    EXPECT_EQ(Voci("CmbCOM").size(), 16u);
    EXPECT_EQ(Voci("CmbCOM").back(), "Com16");
    EXPECT_EQ(Voci("CmbRAS"), (std::vector<std::string>{"Ufficio", "Casa"}));

    // Edit and save: the file changes, the running program does not.
    form.SetText(Ctl("IDescrizioneCollegamento"), "Altro");
    // Setting the text alone does not mark the field. Modifica is what flags the change, just as
    // the text-change event would.
    w->Modifica("IDescrizioneCollegamento");
    w->CmdSalva_Click();
    // Copia is the window's own copy of the slot. Saving updates it and leaves p.impostazioni
    // alone.
    EXPECT_EQ(w->Copia().sConnect, "Altro");
    EXPECT_EQ(p.impostazioni.sConnect, "Sessione in corso");
    EXPECT_EQ(p.impostazioni.nPorta, 4000);
    EXPECT_EQ(p.percorsi.sFileImpostazioni, dir / "MvnConn01.par");
    EXPECT_EQ(p.opzioni.sGrossistaSelezionato, "03");
    EXPECT_TRUE(p.opzioni.bDebug);
}

// An option button reports -1 when chosen and 0 otherwise. Frames are checked by visibility.
TEST_F(SettingsDialog, EachLinkModeShowsItsFrame) {
    struct Caso {
        const char* nome;
        const char* interfaccia;
        bool ifck, ftp;
        const char* opzione;
        const char* frame;
        bool portaAbilitata;
    };
    const Caso casi[] = {
        {"order", "ORDINE", false, false, "OptOrdine", "FrameOrdine", true},
        {"IFCK", "ORDINE", true, true, "OptIFCK", "FrameIFCK", true},  // its call over TCP uses the port
        // A mail file without "ModeIFCK: NO" still opens in mail mode.
        {"mail", "POSTA", true, false, "OptPosta", "FramePosta", true},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        ImpostazioniGrossista s = Impostazioni();
        s.sInterfaccia = c.interfaccia;
        s.bModeIFCK = c.ifck;
        // FTP and Internet mode are set together, so only the IFCK case runs its call over TCP.
        s.bModoInternet = s.bModoFTP = c.ftp;
        s.bRichDocs = true;
        Scrivi(s);
        // The port is enabled before opening, so the check shows what the window sets, not what
        // was left over.
        form.SetEnabled(Ctl("IPorta"), true);
        Apri();
        for (const char* o : {"OptOrdine", "OptIFCK", "OptPosta"}) EXPECT_EQ(Valore(o), o == std::string(c.opzione) ? -1 : 0) << o;
        for (const char* f : {"FrameOrdine", "FrameIFCK", "FramePosta"}) EXPECT_EQ(Visibile(f), f == std::string(c.frame)) << f;
        EXPECT_EQ(Abilitato("IPorta"), c.portaAbilitata);
        EXPECT_EQ(Valore("ChkModeFTP"), c.ftp ? 1 : 0);
        // The order options come from the file in IFCK mode only, enabled with 2003 compatibility only.
        if (c.ifck && !std::string(c.interfaccia).starts_with("POSTA")) {
            EXPECT_EQ(Valore("ChkRicDocumenti"), 1);
            EXPECT_FALSE(Abilitato("ChkRicDocumenti"));
        }
        // In mail mode the list gains "POSTA" as an extra last item. Otherwise the table's list
        // ends with "CPJ-AAAA".
        EXPECT_EQ(Voci("CmbTipoCollegamento").back(), std::string(c.interfaccia) == "POSTA" ? "POSTA" : "CPJ-AAAA");
        EXPECT_FALSE(w->Modificato());
    }
}

TEST_F(SettingsDialog, InternetRuleOnOpening) {
    struct Caso {
        bool internet, misto;
    };
    // The three cases are modem, TCP only, and TCP with the mixed line. The phone fields stay
    // enabled in every case except TCP only.
    for (const Caso c : {Caso{false, false}, Caso{true, false}, Caso{true, true}}) {
        SCOPED_TRACE(std::to_string(c.internet) + std::to_string(c.misto));
        ImpostazioniGrossista s = Impostazioni();
        s.bModoInternet = c.internet;
        s.bModoMisto = c.misto;
        Scrivi(s);
        Apri();
        EXPECT_EQ(Valore("ChkInternet"), c.internet ? 1 : 0);
        for (const char* n : {"ChkChiusuraAutomatica", "ChkTcpDirect", "LblPassword", "IPasswd", "LbUser", "IUser", "ChkMisto"})
            EXPECT_EQ(Visibile(n), c.internet) << n;
        EXPECT_EQ(Abilitato("IIp1"), c.internet);
        EXPECT_EQ(Abilitato("ITelefono1"), !c.internet || c.misto);
        if (c.internet) {
            EXPECT_EQ(Valore("ChkMisto"), c.misto ? 1 : 0);
        }
    }
}

// The slot opens in IFCK mode over TCP, so the request boxes and the IFCK option are live.
TEST_F(SettingsDialog, Interlocks) {
    ImpostazioniGrossista s = Impostazioni();
    s.bModeIFCK = true;
    s.bModoInternet = true;
    Scrivi(s);
    Apri();

    // At most one of the three requests.
    Spunta("ChkDisponibilita", true);
    // Each click handler clears the other two boxes, so only the last request clicked stays
    // checked.
    w->ChkRichiesta_Click("ChkDisponibilita");
    Spunta("ChkRicDocumenti", true);
    w->ChkRichiesta_Click("ChkRicDocumenti");
    Spunta("ChkOrdinePht", true);
    w->ChkRichiesta_Click("ChkOrdinePht");
    EXPECT_EQ(Valore("ChkDisponibilita"), 0);
    EXPECT_EQ(Valore("ChkRicDocumenti"), 0);
    EXPECT_EQ(Valore("ChkOrdinePht"), 1);
    EXPECT_TRUE(w->Modificato());

    // The interface list: a CPJ interface asks for the wholesaler code and 7 digits.
    form.SetText(Ctl("CmbTipoCollegamento"), "CPJ-AAAA");
    // Choosing a CPJ interface also switches the serial format to "E,7,1". Going back to a non-CPJ
    // item restores "N,8,1" and the nine-character limit.
    w->CmbTipoCollegamento_Click();
    EXPECT_TRUE(Visibile("ICodGrossista"));
    EXPECT_TRUE(Visibile("lblCodGrossista"));
    EXPECT_EQ(form.Max(Ctl("ICodiceCliente")), 7);
    EXPECT_EQ(Testo("CmbSetting"), "E,7,1");
    form.SetText(Ctl("CmbTipoCollegamento"), "NOTIZIE");
    w->CmbTipoCollegamento_Click();
    EXPECT_FALSE(Visibile("ICodGrossista"));
    EXPECT_EQ(form.Max(Ctl("ICodiceCliente")), 9);
    EXPECT_EQ(Testo("CmbSetting"), "N,8,1");

    // 2003 compatibility enables the order options and changes the copy at once.
    EXPECT_FALSE(Abilitato("ChkSoloMancanti"));
    Spunta("ChkCompatibilita2003", true);
    // The box updates Copia at once, before any save. p.impostazioni still stays untouched.
    w->ChkCompatibilita2003_Click();
    EXPECT_TRUE(Abilitato("ChkSoloMancanti"));
    EXPECT_TRUE(w->Copia().bCompMvn);
    Spunta("ChkCompatibilita2003", false);
    w->ChkCompatibilita2003_Click();
    EXPECT_FALSE(Abilitato("ChkSoloMancanti"));
    EXPECT_FALSE(w->Copia().bCompMvn);
    EXPECT_FALSE(p.impostazioni.bCompMvn);

    // Modem line: the TCP controls go, the phone frame comes; back to TCP brings the IFCK option back.
    Spunta("ChkInternet", false);
    // Leaving TCP hides the IFCK option along with the TCP controls, since IFCK runs over TCP.
    w->ChkInternet_Click();
    EXPECT_FALSE(Visibile("IPasswd"));
    EXPECT_FALSE(Visibile("ChkMisto"));
    EXPECT_FALSE(Visibile("OptIFCK"));
    EXPECT_FALSE(Abilitato("IIp1"));
    EXPECT_TRUE(Abilitato("ITelefono1"));
    EXPECT_FALSE(w->Copia().bModoInternet);
    Spunta("ChkInternet", true);
    w->ChkInternet_Click();
    EXPECT_TRUE(Visibile("IPasswd"));
    EXPECT_TRUE(Visibile("OptIFCK"));
    EXPECT_TRUE(Abilitato("IIp1"));
    EXPECT_FALSE(Abilitato("ITelefono1"));
    // The mixed line re-enables the phone fields while TCP stays on. Clearing it disables them
    // again.
    Spunta("ChkMisto", true);
    w->ChkMisto_Click();
    EXPECT_TRUE(Abilitato("ITelefono1"));
    Spunta("ChkMisto", false);
    w->ChkMisto_Click();
    EXPECT_FALSE(Abilitato("ITelefono1"));

    // The mode options.
    w->OptPosta_Click();
    EXPECT_TRUE(Visibile("FramePosta"));
    EXPECT_FALSE(Visibile("FrameIFCK"));
    EXPECT_TRUE(Abilitato("IPorta"));
    w->OptIFCK_Click();
    EXPECT_TRUE(Visibile("FrameIFCK"));
    // In IFCK mode the order frame stays visible but disabled. Order mode enables it and hides the
    // IFCK frame.
    EXPECT_FALSE(Abilitato("FrameOrdine"));
    w->OptOrdine_Click();
    EXPECT_TRUE(Visibile("FrameOrdine"));
    EXPECT_TRUE(Abilitato("FrameOrdine"));
    EXPECT_FALSE(Visibile("FrameIFCK"));
}

TEST_F(SettingsDialog, OrderModeDropsTheMailInterfaceFromTheList) {
    ImpostazioniGrossista s = Impostazioni();
    s.sInterfaccia = "POSTA";
    Scrivi(s);
    Apri();
    // The saved "POSTA" interface is offered as one item beyond the table's list.
    EXPECT_EQ(Voci("CmbTipoCollegamento").size(), kInterfacceElenco.size() + 1);
    // Switching to order mode drops that extra item, so a mail interface cannot be picked there.
    w->OptOrdine_Click();
    EXPECT_EQ(Voci("CmbTipoCollegamento"), kInterfacceElenco);
}

TEST_F(SettingsDialog, SavingUnchangedSettingsWritesTheSameBytes) {
    for (const bool ifck : {false, true}) {
        ImpostazioniGrossista s = Impostazioni();
        s.bModeIFCK = ifck;
        if (ifck) {
            s.sInterfaccia = "IFCK";
            s.bModoInternet = s.bModoFTP = true;
            s.bCompMvn = s.bSoloManc = true;
        }
        // The spaces around "=" in this modem reset string must survive a read and a rewrite byte
        // for byte.
        s.sModemReset = "AT&FS0 = 0";
        Scrivi(s);
        const std::string prima = Leggi();
        Apri();
        w->CmdSalva_Click();
        // The only message is the confirm question. The empty answer script takes its default
        // button, and the save goes ahead.
        ASSERT_EQ(t.msgbox.calls.size(), 1u);
        t.msgbox.calls.clear();
        EXPECT_EQ(Leggi(), prima);
    }
}

TEST_F(SettingsDialog, SaveNormalisesTheCodeAndFallsBackToTheFirstAddress) {
    Scrivi(Impostazioni());
    Apri();
    form.SetText(Ctl("ICodiceCliente"), "98765");
    w->Modifica("ICodiceCliente");
    // A TAB or an escape sequence pasted into a field never reaches the settings file (nor the line).
    form.SetText(Ctl("IDescrizioneCollegamento"), "Farma\tgross\x1b[2J\r\nSud");
    form.SetText(Ctl("IIp3"), "  ");
    form.SetText(Ctl("IPorta"), "65535");
    form.SetText(Ctl("CmbCOM"), "Com12");
    // In order mode the box is hidden, but its state still feeds the interface rule, which gives
    // "DOCUMENTI" in the file.
    Spunta("ChkRicDocumenti", true);  // not shown in order mode, still saved as the box stands
    w->CmdSalva_Click();

    ASSERT_EQ(t.msgbox.calls.size(), 1u);
    // The question lists each value the rules changed: the padded code and the blank third address
    // replaced by the first.
    EXPECT_EQ(t.msgbox.calls[0].prompt,
              "Confermi le Impostazioni \r\nIl Codice Cliente \"98765\" viene salvato come \"009876500\"\r\n"
              "L'Indirizzo 3 vuoto viene salvato come l'Indirizzo 1 \"127.0.0.1\"");
    EXPECT_EQ(t.msgbox.calls[0].style, 49);
    EXPECT_EQ(t.msgbox.calls[0].title, "Salva Impostazioni");
    EXPECT_FALSE(w->Modificato());
    // One successful save rebuilds the main menu once.
    EXPECT_EQ(menu, 1);
    // The window shows what was saved.
    EXPECT_EQ(Testo("ICodiceCliente"), "009876500");
    EXPECT_EQ(Testo("IIp3"), "127.0.0.1");
    EXPECT_EQ(Testo("IDescrizioneCollegamento"), "Farma gross [2J  Sud");
    const std::string f = Leggi();
    EXPECT_NE(f.find("Code      :009876500\r\n"), std::string::npos) << f;
    // Asking rfind to start at 0 checks that the description is the file's first line.
    EXPECT_EQ(f.rfind("Connect   :Farma gross [2J  Sud\r\n", 0), 0u) << f;
    EXPECT_NE(f.find("Ip3       :127.0.0.1\r\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Porta     :65535\r\n"), std::string::npos) << f;
    EXPECT_NE(f.find("CommPort  :12\r\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Interface :DOCUMENTI\r\n"), std::string::npos) << f;
}

// The save question says each value the saving rules change of what was typed, and only those; after
// saving the window shows the value as saved.
TEST_F(SettingsDialog, SaveSaysWhatTheRulesChangeBeforeSaving) {
    const struct {
        const char* interfaccia;
        const char* codice;
        const char* ip2;
        const char* detto;   // what the question adds
        const char* mostrato;  // ICodiceCliente after saving
    } casi[] = {
        {"ORDINE", "CLI07", "10.0.0.2", "\r\nIl Codice Cliente \"CLI07\" viene salvato come \"00CLI0700\"", "00CLI0700"},
        {"ORDINE", "123456789", "10.0.0.2", "", "123456789"},
        {"ORDINE", "1234567", "", "\r\nIl Codice Cliente \"1234567\" viene salvato come \"123456700\"\r\n"
                                  "L'Indirizzo 2 vuoto viene salvato come l'Indirizzo 1 \"127.0.0.1\"", "123456700"},
        {"CPJ", "12", "10.0.0.2", "\r\nIl Codice Cliente \"12\" viene salvato come \"0000012\"", "0000012"},
        {"CPJ", "1234567", "10.0.0.2", "", "1234567"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.interfaccia) + " " + c.codice);
        ImpostazioniGrossista s = Impostazioni();
        s.sInterfaccia = c.interfaccia;
        // A CPJ slot stores the fourteen-character joined code. The window shows only its
        // seven-character part, which is why CPJ "12" is shown as "0000012".
        s.sCodiceCliente = std::string(c.interfaccia) == "CPJ" ? "12345670720042" : "009876500";
        Scrivi(s);
        Apri();
        t.msgbox.calls.clear();
        form.SetText(Ctl("ICodiceCliente"), c.codice);
        form.SetText(Ctl("IIp2"), c.ip2);
        w->CmdSalva_Click();
        ASSERT_EQ(t.msgbox.calls.size(), 1u);
        EXPECT_EQ(t.msgbox.calls[0].prompt, std::string("Confermi le Impostazioni ") + c.detto);
        EXPECT_EQ(Testo("ICodiceCliente"), c.mostrato);
        // A blank second address is shown after saving as the first address from the fixture.
        EXPECT_EQ(Testo("IIp2"), *c.ip2 ? c.ip2 : "127.0.0.1");
    }
}

TEST_F(SettingsDialog, AnInterfaceTheListDoesNotHoldIsKept) {
    ImpostazioniGrossista s = Impostazioni();
    // The IFCK interface with ModeIFCK off opens in order mode, whose list lacks that item, so the
    // combo box is blank.
    s.sInterfaccia = "IFCK";  // with ModeIFCK NO: order mode, and the list has no such item
    Scrivi(s);
    Apri();
    EXPECT_EQ(Testo("CmbTipoCollegamento"), "");
    // A blank combo box does not overwrite the stored interface. The unlisted name is written back
    // as it was.
    w->CmdSalva_Click();
    EXPECT_NE(Leggi().find("Interface :IFCK\r\n"), std::string::npos) << Leggi();
}

TEST_F(SettingsDialog, CpjCodeIsSplitAndPutBackTogether) {
    ImpostazioniGrossista s = Impostazioni();
    s.sInterfaccia = "CPJ";
    s.sCodiceCliente = "12345670720042";
    // TCP mode does not stop the code from being split. The first seven characters go to the
    // client code, the last four to the wholesaler code.
    s.bModoInternet = true;  // the line over TCP turns the CPJ variant off; the code keeps its parts
    Scrivi(s);
    Apri();
    EXPECT_EQ(Testo("ICodiceCliente"), "1234567");
    EXPECT_EQ(Testo("ICodGrossista"), "0042");
    EXPECT_TRUE(Visibile("ICodGrossista"));
    EXPECT_EQ(form.Max(Ctl("ICodiceCliente")), 7);
    form.SetText(Ctl("ICodiceCliente"), "12");
    w->CmdSalva_Click();
    // The saved code is the same one the normaliser gives for CPJ "12" with "0042".
    EXPECT_NE(Leggi().find("Code      :00000120970042\r\n"), std::string::npos);
}

TEST_F(SettingsDialog, InvalidNumbersAreRefusedBeforeAnythingIsSaved) {
    struct Caso {
        const char* controllo;
        const char* testo;
        const char* nome;
    };
    const Caso casi[] = {
        {"IPorta", "0", "Porta"},
        {"IPorta", "65536", "Porta"},
        {"IPorta", "", "Porta"},
        {"IPorta", "11a", "Porta"},
        {"ITimeMaxOrd", "-1", "Tempo massimo ordine"},
        {"IStorico", "40000", "Giorni di storico"},
        {"CmbCOM", "Com99999", "Porta seriale"},
        {"ICodiceCliente", "", "Codice Cliente"},  // never saved as 000000000 without a word
        {"ICodiceCliente", "   ", "Codice Cliente"},
    };
    Scrivi(Impostazioni());
    const std::string prima = Leggi();
    for (const Caso& c : casi) {
        SCOPED_TRACE(std::string(c.controllo) + "=" + c.testo);
        Apri();
        fuoco.clear();
        // A real edit is made first, so the refusal is shown to leave the window in its changed
        // state.
        form.SetText(Ctl("IDescrizioneCollegamento"), "Cambiata");
        w->Modifica("IDescrizioneCollegamento");
        form.SetText(Ctl(c.controllo), c.testo);
        t.msgbox.calls.clear();
        w->CmdSalva_Click();
        // A refused value stops the save before the confirm question. The single message names the
        // field and gives it the focus.
        ASSERT_EQ(t.msgbox.calls.size(), 1u);  // the refusal, no confirm question
        EXPECT_NE(t.msgbox.calls[0].prompt.find(c.nome), std::string::npos) << t.msgbox.calls[0].prompt;
        EXPECT_EQ(t.msgbox.calls[0].style, 48);
        EXPECT_EQ(fuoco, Ctl(c.controllo));  // the faulty field is the one to mend
        EXPECT_EQ(Leggi(), prima);
        EXPECT_TRUE(w->Modificato());
        // Copia keeps the file's description, so nothing from the refused save reached the copy.
        EXPECT_EQ(w->Copia().sConnect, "Farmagross Nord");
    }
}

TEST_F(SettingsDialog, CancelInTheSaveQuestionWritesNothingButRebuildsTheMenu) {
    Scrivi(Impostazioni());
    const std::string prima = Leggi();
    Apri();
    form.SetText(Ctl("ITelefono1"), "999");
    w->Modifica("ITelefono1");
    // Cancel on the question writes nothing. The menu is rebuilt anyway and the edit stays
    // pending.
    t.msgbox.answers = {kMsgCancel};
    w->CmdSalva_Click();
    EXPECT_EQ(Leggi(), prima);
    EXPECT_EQ(menu, 1);
    EXPECT_TRUE(w->Modificato());
}

TEST_F(SettingsDialog, SaveThatCannotWriteKeepsTheChanges) {
    Scrivi(Impostazioni());
    Apri();
    std::filesystem::remove(File());
    // A folder with the file's name makes the atomic replace fail after the user has confirmed.
    std::filesystem::create_directory(File());  // a folder where the file should go
    form.SetText(Ctl("ITelefono1"), "999");
    w->Modifica("ITelefono1");
    w->CmdSalva_Click();
    // The first message is the confirm question and the second reports the failed write.
    ASSERT_EQ(t.msgbox.calls.size(), 2u);
    EXPECT_EQ(t.msgbox.calls[1].style, 16);
    EXPECT_TRUE(w->Modificato());
    // Copia still holds the file's phone number, and the edit stays flagged, so the user can
    // retry.
    EXPECT_EQ(w->Copia().aTelefono[0], "0212345");
}

TEST_F(SettingsDialog, AbandonAsksOnlyWhenChangedAndReloads) {
    Scrivi(Impostazioni());
    Apri();
    // With no edit, abandoning reloads straight from the file and asks nothing.
    w->CmdAnnulla_Click();  // nothing changed: reloads without a question
    EXPECT_TRUE(t.msgbox.calls.empty());

    form.SetText(Ctl("ITelefono1"), "999");
    w->Modifica("ITelefono1");
    t.msgbox.answers = {kMsgNo};
    w->CmdAnnulla_Click();
    ASSERT_EQ(t.msgbox.calls.size(), 1u);
    EXPECT_EQ(t.msgbox.calls[0].prompt, "Abbandono le Modifiche ");
    EXPECT_EQ(t.msgbox.calls[0].style, 36);
    EXPECT_EQ(t.msgbox.calls[0].title, "Impostazioni");
    // No on the abandon question leaves the typed value in place.
    EXPECT_EQ(Testo("ITelefono1"), "999");

    t.msgbox.answers = {kMsgYes};
    w->CmdAnnulla_Click();
    // Yes reloads the slot's file, which restores the saved phone number and clears the changed
    // flag.
    EXPECT_EQ(Testo("ITelefono1"), "0212345");
    EXPECT_FALSE(w->Modificato());
}

TEST_F(SettingsDialog, ExitAndCloseAskOnceAboutChanges) {
    Scrivi(Impostazioni());
    Apri();
    // An unchanged window closes through the Chiudi callback with no question.
    w->CmdEsci_Click();
    EXPECT_EQ(chiusure, 1);
    EXPECT_TRUE(t.msgbox.calls.empty());

    w->Modifica("IPasswd");
    t.msgbox.answers = {kMsgNo};
    w->CmdEsci_Click();
    EXPECT_EQ(chiusure, 1);
    t.msgbox.answers = {kMsgNo};
    // Form_QueryUnload asks on its own. A true return cancels the close, and No gives that.
    EXPECT_TRUE(w->Form_QueryUnload());  // No keeps the window
    t.msgbox.answers = {kMsgYes};
    w->CmdEsci_Click();
    EXPECT_EQ(chiusure, 2);
    // Three questions were asked: No on exit, No on unload, Yes on exit. The unload run by Chiudi
    // after Yes asks nothing more.
    EXPECT_EQ(t.msgbox.calls.size(), 3u);  // the close after Yes does not ask again
    // A normal run only closes the window. The program end is reserved for the configuration-only
    // run.
    EXPECT_EQ(t.end.calls, 0);
}

TEST_F(SettingsDialog, FunctionKeys) {
    Scrivi(Impostazioni());
    Apri();
    w->Modifica("IPasswd");
    // Shift, Ctrl and Alt with F1, F3 or F10 must not save, abandon or exit, and F5 has no action
    // here.
    for (int shift : {kBitShift, kBitCtrl, kBitAlt}) {
        Tasto(kTastoF1, shift);
        Tasto(kTastoF3, shift);
        Tasto(kTastoF10, shift);
    }
    Tasto(kTastoF5);
    EXPECT_TRUE(t.msgbox.calls.empty());
    int tasto = kTastoF1;
    w->Gestisci_Tasto_Funzione(tasto, kBitShift);
    // A shifted F1 comes back raised by 1000, so the caller sees that the key went unhandled as
    // plain F1.
    EXPECT_EQ(tasto, kTastoF1 + 1000);

    t.msgbox.answers = {kMsgCancel};
    // Plain F1, F3 and F10 act as Save, Abandon and Exit. Each shows the same question as its
    // button.
    Tasto(kTastoF1);
    ASSERT_EQ(t.msgbox.calls.size(), 1u);
    EXPECT_EQ(t.msgbox.calls.back().title, "Salva Impostazioni");
    t.msgbox.answers = {kMsgNo};
    Tasto(kTastoF3);
    EXPECT_EQ(t.msgbox.calls.back().prompt, "Abbandono le Modifiche ");
    t.msgbox.answers = {kMsgYes};
    Tasto(kTastoF10);
    EXPECT_EQ(t.msgbox.calls.size(), 3u);
    EXPECT_EQ(chiusure, 1);
}

TEST_F(SettingsDialog, ConfigurationOnlyRun) {
    p.opzioni.bBlkCfg = true;
    // The slot name "0003" picks MvnConn0003.par. The given description, with its leading space
    // trimmed, replaces the file's.
    p.opzioni.sGrossistaSelezionato = "0003";
    p.opzioni.sParametriBlkCfg = " Farmagross Sud";
    ASSERT_TRUE(ReplaceFileAtomically(dir / "MvnConn0003.par", TestoImpostazioni(Impostazioni())));
    Apri();
    EXPECT_EQ(w->FileImpostazioni(), dir / "MvnConn0003.par");
    EXPECT_EQ(Testo("IDescrizioneCollegamento"), "Farmagross Sud");
    // The description from the command line is not an edit, so the window opens unmodified.
    EXPECT_FALSE(w->Modificato());

    w->CmdSalva_Click();
    // This run has no main window, so the menu is never rebuilt.
    EXPECT_EQ(menu, 0);  // no main window to rebuild
    std::string f;
    ReadWholeFile(dir / "MvnConn0003.par", f);
    EXPECT_EQ(f.rfind("Connect   :Farmagross Sud\r\n", 0), 0u) << f;

    w->Modifica("IPasswd");
    t.msgbox.answers = {kMsgNo};
    // No on the unload question keeps the window open and the program running.
    EXPECT_TRUE(w->Form_QueryUnload());
    EXPECT_EQ(t.end.calls, 0);
    t.msgbox.answers = {kMsgYes};
    Tasto(kTastoF10);
    // Yes on F10 ends the program instead of closing the window: the end routine runs once, the
    // session is marked ended, and MorvenClient.end is written.
    EXPECT_EQ(t.end.calls, 1);
    EXPECT_EQ(chiusure, 0);
    EXPECT_TRUE(p.sessione.bProgrammaTerminato);
    EXPECT_TRUE(FileExists(dir / "MorvenClient.end"));
}

TEST_F(SettingsDialog, ConfigurationRunWithoutChangesEndsOnF10AndKeepsTheDescription) {
    p.opzioni.bBlkCfg = true;
    p.opzioni.sGrossistaSelezionato = "0003";
    ASSERT_TRUE(ReplaceFileAtomically(dir / "MvnConn0003.par", TestoImpostazioni(Impostazioni())));
    Apri();
    // With no description given, the file's own description is shown.
    EXPECT_EQ(Testo("IDescrizioneCollegamento"), "Farmagross Nord");  // no description given: the file's
    Tasto(kTastoF10);
    EXPECT_TRUE(t.msgbox.calls.empty());
    // With nothing changed, F10 ends the run at once without asking.
    EXPECT_EQ(t.end.calls, 1);
}

TEST_F(SettingsDialog, NewSlotOpensWithDefaultsAndSaveCreatesItsFile) {
    t.dialup.available = false;
    // The running program's phone belongs to another slot. A new slot must open with its own blank
    // value.
    p.impostazioni.aTelefono[0] = "di un altro grossista";
    Apri();
    EXPECT_EQ(Testo("ITelefono1"), "");
    EXPECT_EQ(Testo("IPorta"), "1121");
    EXPECT_EQ(Testo("CmbSPEED"), "57600");
    // Dial-up is reported as unavailable, so the RAS list stays empty and a typed entry is not
    // saved.
    EXPECT_TRUE(Voci("CmbRAS").empty());
    form.SetText(Ctl("CmbRAS"), "Ufficio");  // no dial-up on this system: not saved
    form.SetText(Ctl("IDescrizioneCollegamento"), "Nuovo");
    form.SetText(Ctl("ICodiceCliente"), "12345");
    w->CmdSalva_Click();
    const std::string f = Leggi();
    EXPECT_EQ(f.rfind("Connect   :Nuovo\r\n", 0), 0u) << f;
    // The key is still written, with an empty value, so the file keeps its full set of keys.
    EXPECT_NE(f.find("NomeRas   :\r\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Interface :IFCK\r\n"), std::string::npos) << f;  // a new slot exchanges IFCK files
}

}  // namespace
}  // namespace morven
