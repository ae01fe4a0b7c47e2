/*
 * Test doubles for the engine's ports. Each one records what the engine does to it in public
 * fields and answers from fields a test sets beforehand, so a test sets the fields, runs the
 * engine, then checks the record. The serial port, socket, FTP and decompression fakes call test
 * hooks (onOutput, onSend, onAction) inside the very call, so a hook can queue an answer before
 * the engine next reads.
 */
#include "client/engine/testing/fakes.h"

#include "client/engine/menu.h"
#include "client/engine/message_box.h"
#include "platform/core/files.h"

#include <algorithm>
#include <stdexcept>

namespace morven {

// Built once on first use; the constructor copies it into testiChiamata.
const std::vector<std::string>& FakeView::TestiChiamata() {
    static const std::vector<std::string> testi = {"LblRifOrdineGrossista", "TxtNoteOrdine", "TextMess",
                                                   "status",                "SitStatus",     "lblTipoNews",
                                                   "nblocchi",              "tres",          "ttra"};
    return testi;
}

FakeView::FakeView() {
    // Roles map to control names here; parti and the two menu lists start empty and are filled
    // below from a table and a loop.
    elementi = {.stato = "status", .traccia = "SitStatus", .avanzamento = "Avanzamento", .tempoCollegamento = "tres",
                .tempoTrasferimento = "ttra", .blocchi = "nblocchi", .tipoNotizie = "lblTipoNews",
                .titolo = "LblSpazioRosso", .descrizione = "LblSpazioGrigio", .messaggi = "TextMess",
                .browser = "WebBrowser1", .listaTraccia = "List1", .testiChiamata = TestiChiamata(),
                .parti = {}, .vociConnessione = {}, .vociImpostazioni = {}};
    using enum ElementoFinestra;
    const std::pair<ElementoFinestra, const char*> parti[] = {
        {Browser, "WebBrowser1"},       {ListaRisposta, "LVWMancanti"},       {AlberoDocumenti, "TreeView1"},
        {Chiudi, "CmdChiudi(0)"},       {Conferma, "CmdConferma"},            {Annulla, "CmdAnnulla"},
        {Naviga, "CmdNaviga"},          {InfoOrdine, "PictureinfoOrdine"},    {Messaggio, "PictureMessaggio"},
        {MenuRiposo, "PictureMenu(0)"}, {MenuCollegamento, "PictureMenu(1)"}, {MenuRisposte, "PictureMenu(2)"}};
    // Each name goes to the slot whose index is the enum value; a part missing from the table
    // keeps its default.
    for (const auto& [parte, nome] : parti) elementi.parti[static_cast<std::size_t>(parte)] = nome;
    // Names count from 1: with kNumeroSlot 3 they are MNU_CON_GROSS1 to MNU_CON_GROSS3, and the
    // same for MNU_SET_GROSS.
    for (int n = 1; n <= kNumeroSlot; ++n) {
        elementi.vociConnessione.push_back("MNU_CON_GROSS" + std::to_string(n));
        elementi.vociImpostazioni.push_back("MNU_SET_GROSS" + std::to_string(n));
    }
}

void FakeView::AutoSizeColumns(std::string_view c) {
    ListModel& m = List(c);
    // Widths restart from zero, one per column, and a row's texts beyond the column count are
    // skipped by the bound on k. Two columns with rows {"ab","xyz"} and {"abcd"} give widths 4 and
    // 3.
    m.columnWidths.assign(m.columns.size(), 0);
    for (const auto& item : m.items) {
        for (std::size_t k = 0; k < item.texts.size() && k < m.columnWidths.size(); ++k) {
            m.columnWidths[k] = std::max(m.columnWidths[k], static_cast<int>(item.texts[k].size()));
        }
    }
}

MsgResult ScriptedMessageBoxes::MsgBox(std::string_view prompt, int style, std::string_view title, View* owner) {
    calls.push_back({std::string(prompt), style, std::string(title), owner});
    // No answer scripted: the default button, as the Qt box decodes the style.
    if (answers.empty()) return static_cast<MsgResult>(DecodeMessageBoxStyle(std::uint32_t(style)).defaultButton);
    // Scripted answers are used front first, one per call, in the order the boxes appear.
    const int a = answers.front();
    answers.pop_front();
    return static_cast<MsgResult>(a);
}

void FakeSerialPort::SetPortOpen(bool value) {
    // Opening an open port throws; closing a closed one does not.
    if (value && open) throw std::runtime_error("Porta gia' aperta");
    // failOpen lasts one attempt: it is cleared before the throw, so the next open succeeds.
    if (value && failOpen) {
        failOpen = false;
        throw std::runtime_error("Numero di porta non valido");
    }
    // Only successful opens are counted.
    if (value) ++opens;
    open = value;
}

void FakeSerialPort::Output(std::string_view bytes) {
    if (!open) throw std::runtime_error("Operazione non valida con la porta chiusa");
    // The bytes are added before the hook runs, so onOutput sees them in sent and can Feed a
    // reply.
    sent += bytes;
    if (onOutput) onOutput(*this, bytes);
}

std::string FakeSerialPort::Input() {
    if (!open) throw std::runtime_error("Operazione non valida con la porta chiusa");
    // InputLen zero or below takes everything queued; otherwise at most InputLen bytes. With
    // InputLen 4 and 10 bytes queued, 4 come back and 6 stay.
    const std::size_t n = InputLen <= 0 ? incoming.size() : std::min<std::size_t>(InputLen, incoming.size());
    std::string out = incoming.substr(0, n);
    incoming.erase(0, n);
    return out;
}

void FakeTcpSocket::Connect() {
    // A new connection starts with an empty sCodaRicezione, so nothing left from an earlier one is
    // read.
    sCodaRicezione.clear();
    connects.emplace_back(RemoteHost, RemotePort);
    // Any connectResult other than sckConnected leaves the socket in that state with no Connect
    // event until the test changes it.
    state = connectResult;
    if (state == sckConnected && events.Connect) events.Connect();
}

void FakeTcpSocket::Close() {
    // A local close raises no Close event; PeerCloses does.
    sCodaRicezione.clear();
    ++closes;
    state = sckClosed;
}

void FakeTcpSocket::PeerCloses() {
    state = sckClosed;
    if (events.Close) events.Close();
}

void FakeTcpSocket::SendData(std::string_view bytes) {
    // Sending on a socket that is not connected throws.
    if (state != sckConnected) throw std::runtime_error("Connessione non valida");
    sent += bytes;
    if (onSend) onSend(*this, bytes);
    // SendComplete fires inside SendData, after onSend.
    if (events.SendComplete) events.SendComplete();
}

std::string FakeTcpSocket::GetData() {
    std::string out;
    // The swap hands over all received bytes and leaves incoming empty, so BytesReceived reads 0
    // afterwards.
    out.swap(incoming);
    return out;
}

void FakeTcpSocket::Accept(long requestId) {
    // Accepting connects at once and raises no event.
    accepted = requestId;
    state = sckConnected;
}

std::vector<std::string> FakeDialUp::Entries() {
    // Throws when dial-up is unavailable.
    if (!available) throw std::runtime_error("Accesso remoto non disponibile");
    return entries;
}

// Always reports the dial as started; dialSucceeds only decides whether the entry shows among
// Connections.
bool FakeDialUp::StartDial(const std::string& entry) {
    dialled.push_back(entry);
    if (dialSucceeds) connected.insert(entry);
    return true;
}

bool FakeDialUp::HangUp(const std::string& entry) {
    hungUp.push_back(entry);
    // True only when the entry was among the connected ones.
    return connected.erase(entry) > 0;
}

int FakeFtpClient::Connect() {
    log.push_back("connect " + Host + ":" + std::to_string(Port) + " " + User);
    return connectResult;
}

int FakeFtpClient::Upload(const std::string& remoteName, const std::string& localPath) {
    log.push_back("put " + remoteName);
    std::string data;
    // A local file that cannot be read gives 1 and stores nothing remotely.
    if (!ReadWholeFile(localPath, data)) return 1;
    remote[remoteName] = data;
    return 0;
}

int FakeFtpClient::Download(const std::string& remoteName, const std::string& localPath) {
    log.push_back("get " + remoteName);
    auto it = remote.find(remoteName);
    if (it == remote.end()) return 1;
    // A positive MaxDownloadBytes refuses larger files with 1 and writes nothing; zero or below
    // sets no limit.
    if (MaxDownloadBytes > 0 && static_cast<std::int64_t>(it->second.size()) > MaxDownloadBytes) return 1;
    return ReplaceFileAtomically(localPath, it->second) ? 0 : 1;
}

void FakeDecompressionControl::SetLong(std::string_view prop, long value) {
    longs[std::string(prop)] = value;
    // Only ActionGT runs an action: it is recorded, and ErrorCode becomes the hook's result, or 0
    // with no hook.
    if (prop == "ActionGT") {
        actions.push_back(value);
        errorCode = onAction ? onAction(value, *this) : 0;
    }
}

long FakeDecompressionControl::GetLong(std::string_view prop) {
    // ErrorCode comes from errorCode, not from longs; any property never set reads 0.
    if (prop == "ErrorCode") return errorCode;
    auto it = longs.find(std::string(prop));
    return it == longs.end() ? 0 : it->second;
}

}  // namespace morven
