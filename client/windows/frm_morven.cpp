#include "client/windows/frm_morven.h"

#include "client/engine/programma.h"
#include "client/windows/answer_render.h"
#include "client/windows/embedded_browser.h"
#include "client/windows/focus_frame.h"
#include "ui_frmdebug.h"
#include "ui_frmmorven.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>

#include <algorithm>

namespace morven {

int CodiceTastoWindows(int k) {
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 112 + (k - Qt::Key_F1);
    return 0;
}

int StatoShift(Qt::KeyboardModifiers m) {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}

FrmMorven::FrmMorven(Programma& p, CollegamentiFrmMorven collegamenti, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::FrmMorven>()), vista_(this) {
    ui_->setupUi(this);
    ElementiVista& e = vista_.elementi;
    e.stato = NomeWidget(ui_->status);
    e.traccia = NomeWidget(ui_->SitStatus);
    e.avanzamento = NomeWidget(ui_->Avanzamento);
    e.tempoCollegamento = NomeWidget(ui_->tres);
    e.tempoTrasferimento = NomeWidget(ui_->ttra);
    e.blocchi = NomeWidget(ui_->nblocchi);
    e.tipoNotizie = NomeWidget(ui_->lblTipoNews);
    e.titolo = NomeWidget(ui_->LblSpazioRosso);
    e.descrizione = NomeWidget(ui_->LblSpazioGrigio);
    e.messaggi = NomeWidget(ui_->TextMess);
    e.browser = NomeWidget(ui_->WebBrowser1);
    e.testiChiamata = {NomeWidget(ui_->LblRifOrdineGrossista), NomeWidget(ui_->TxtNoteOrdine), e.messaggi, e.stato,
                       e.traccia, e.tipoNotizie, e.blocchi, e.tempoCollegamento, e.tempoTrasferimento};
    using enum ElementoFinestra;
    const std::pair<ElementoFinestra, const QWidget*> parti[] = {
        {Browser, ui_->WebBrowser1},      {ListaRisposta, ui_->LVWMancanti},      {AlberoDocumenti, ui_->TreeView1},
        {Chiudi, ui_->CmdChiudi_0},       {Conferma, ui_->CmdConferma},           {Annulla, ui_->CmdAnnulla},
        {Naviga, ui_->CmdNaviga},         {InfoOrdine, ui_->PictureinfoOrdine},   {Messaggio, ui_->PictureMessaggio},
        {MenuRiposo, ui_->PictureMenu_0}, {MenuCollegamento, ui_->PictureMenu_1}, {MenuRisposte, ui_->PictureMenu_2}};
    for (const auto& [parte, widget] : parti) e.parti[static_cast<std::size_t>(parte)] = NomeWidget(widget);
    // The menu entries of the slots, slot 1 first: its call and its settings.
    const std::pair<const QAction*, const QAction*> voci[] = {
        {ui_->MNU_CON_GROSS1, ui_->MNU_SET_GROSS1},
        {ui_->MNU_CON_GROSS2, ui_->MNU_SET_GROSS2},
        {ui_->MNU_CON_GROSS3, ui_->MNU_SET_GROSS3},
        {ui_->MNU_CON_GROSS4, ui_->MNU_SET_GROSS4},
        {ui_->MNU_CON_GROSS5, ui_->MNU_SET_GROSS5},
        {ui_->MNU_CON_GROSS6, ui_->MNU_SET_GROSS6},
        {ui_->MNU_CON_GROSS7, ui_->MNU_SET_GROSS7},
        {ui_->MNU_CON_GROSS8, ui_->MNU_SET_GROSS8},
        {ui_->MNU_CON_GROSS9, ui_->MNU_SET_GROSS9},
        {ui_->MNU_CON_GROSS10, ui_->MNU_SET_GROSS10}};
    for (const auto& [connessione, impostazioni] : voci) {
        e.vociConnessione.push_back(NomeWidget(connessione));
        e.vociImpostazioni.push_back(NomeWidget(impostazioni));
    }
    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer4_.setObjectName(QStringLiteral("Timer4"));
    for (QTimer* t : {&timer1_, &timer4_}) {
        t->setParent(this);
        t->setSingleShot(true);  // one shot: each handler disables its timer first anyway
    }
    vista_.testoVoceVuota = [](const QString& nome) {
        const QString n = nome.mid(nome.lastIndexOf(QStringLiteral("GROSS")) + 5);
        return QStringLiteral("Grossista %1").arg(n.toInt(), 2, 10, QLatin1Char('0'));
    };
    eventi_ = std::make_unique<EventiFrmMorven>(p, vista_, *this, std::move(collegamenti));
    vista_.eventi = eventi_.get();

    connect(&timer1_, &QTimer::timeout, this, [this] { eventi_->Timer1_Timer(); });
    connect(&timer4_, &QTimer::timeout, this, [this] { eventi_->Timer4_Timer(); });
    contatori_.setInterval(kIntervalloContatori);
    connect(&contatori_, &QTimer::timeout, this, [this] {
        eventi_->AggiornaContatori();
        eventi_->SorvegliaLinea();
    });
    contatori_.start();
    connect(ui_->CmdConferma, &QPushButton::clicked, this, [this] { eventi_->CmdConferma_Click(); });
    connect(ui_->CmdAnnulla, &QPushButton::clicked, this, [this] { eventi_->CmdAnnulla_Click(); });
    connect(ui_->CmdNaviga, &QPushButton::clicked, this, [this] { eventi_->CmdNaviga_Click(); });
    connect(ui_->CmdChiudi_0, &QPushButton::clicked, this, [this] { eventi_->CmdChiudi_Click(0); });
    for (QAction* a : findChildren<QAction*>()) {
        if (!a->objectName().startsWith(QStringLiteral("MNU_"))) continue;
        connect(a, &QAction::triggered, this, [this, a] { eventi_->SmartMenu_ItemClick(a->objectName().toStdString()); });
    }
    connect(ui_->LVWMancanti->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int colonna) { eventi_->LVWMancanti_ColumnClick(colonna); });
    connect(ui_->LVWMancanti, &QTableWidget::cellDoubleClicked, this, [this](int, int) { eventi_->LVWMancanti_DblClick(); });
    CollegaBrowser(*ui_->WebBrowser1, p);
    connect(ui_->WebBrowser1, &BrowserIntegrato::loadFinished, this, [this](bool ok) {
        if (!ok) eventi_->WebBrowser1_NavigateError(ui_->WebBrowser1->url().toString().toStdString());
    });
    // A wholesaler's description cut in its menu entry shows whole as the entry's tip.
    for (QMenu* m : findChildren<QMenu*>()) m->setToolTipsVisible(true);
    ui_->LVWMancanti->horizontalHeader()->setSectionsClickable(true);
    ui_->TreeView1->setHeaderHidden(true);
    // The document lines are laid out in columns of characters.
    ui_->TreeView1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The message box and the browser draw no focus of their own, and the lists' own mark (a thin line round
    // one cell of the row chosen) is hardly seen: a frame shows where the keys are.
    for (QWidget* c : {static_cast<QWidget*>(ui_->LVWMancanti), static_cast<QWidget*>(ui_->TreeView1),
                       static_cast<QWidget*>(ui_->TextMess), static_cast<QWidget*>(ui_->WebBrowser1)})
        new CorniceFuoco(*c);
    AggiornaPannelloRisposta();
    qApp->installEventFilter(this);
}

void FrmMorven::AggiornaPannelloRisposta() {
    // The band below the list holds only the two information panes: with both hidden it takes no room, and
    // the list or the browser above it has the whole height. The list always has the whole width.
    QWidget* pannello = ui_->PannelloRisposta;
    pannello->setVisible(ui_->PictureinfoOrdine->isVisibleTo(pannello) ||
                         ui_->PictureMessaggio->isVisibleTo(pannello));
}

FrmMorven::~FrmMorven() { qApp->removeEventFilter(this); }

void FrmMorven::Carica(const std::string& argomenti) { eventi_->Form_Load(argomenti); }

QTableWidget* FrmMorven::Lista() const { return ui_->LVWMancanti; }
QTreeWidget* FrmMorven::Albero() const { return ui_->TreeView1; }

void FrmMorven::MostraLista(const ModelloLista& lista) {
    // Drawn again after a sort or a new quantity, the list keeps the pharmacist's place in it.
    DisegnaListaDa(lista, ui_->LVWMancanti->currentRow());
}

void FrmMorven::MostraNuovaLista(const ModelloLista& lista) { DisegnaListaDa(lista, 0); }

void FrmMorven::DisegnaListaDa(const ModelloLista& lista, int riga) {
    QTableWidget& t = *ui_->LVWMancanti;
    DisegnaLista(t, lista);
    if (t.rowCount() == 0) return;
    t.setCurrentCell(std::clamp(riga, 0, t.rowCount() - 1), 0);
    // A shown answer takes the keyboard: the arrows move in it, Enter opens the offer detail.
    if (t.isVisibleTo(this)) t.setFocus();
}

int FrmMorven::RigaSelezionata() const {
    const auto righe = ui_->LVWMancanti->selectionModel() ? ui_->LVWMancanti->selectionModel()->selectedRows() : QModelIndexList{};
    if (!righe.isEmpty()) return righe.front().row();
    return ui_->LVWMancanti->currentRow();
}

void FrmMorven::MostraDocumenti(const ModelloDocumenti& documenti) {
    QTreeWidget& albero = *ui_->TreeView1;
    DisegnaDocumenti(albero, documenti);
    if (albero.topLevelItemCount() == 0) return;
    albero.setCurrentItem(albero.topLevelItem(0));
    if (albero.isVisibleTo(this)) albero.setFocus();
}

void FrmMorven::closeEvent(QCloseEvent* e) {
    // The close box never closes the window by itself: the closing question decides.
    e->ignore();
    eventi_->Form_QueryUnload();
}

std::optional<TastoFunzione> TastoFunzioneDi(const QWidget& finestra, QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return std::nullopt;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->window() != &finestra) return std::nullopt;
    auto* k = static_cast<QKeyEvent*>(e);
    const int codice = CodiceTastoWindows(k->key());
    if (codice == 0) return std::nullopt;
    return TastoFunzione{codice, StatoShift(k->modifiers()), k->isAutoRepeat()};
}

bool TastoFunzioneFinestra(QWidget& finestra, QObject* o, QEvent* e, const std::function<void(int&, int)>& gestisci) {
    const auto tasto = TastoFunzioneDi(finestra, o, e);
    if (!tasto) return false;
    if (tasto->ripetuto) return true;
    int codice = tasto->codice;
    gestisci(codice, tasto->shift);
    return true;  // function keys belong to the window
}

bool FrmMorven::eventFilter(QObject* o, QEvent* e) {
    if ((e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent) &&
        (o == ui_->PictureinfoOrdine || o == ui_->PictureMessaggio))
        AggiornaPannelloRisposta();
    // Enter on a row of the list opens its offer detail, as a double-click does.
    if (o == ui_->LVWMancanti && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && !static_cast<QKeyEvent*>(e)->isAutoRepeat()) {
            eventi_->LVWMancanti_DblClick();
            return true;
        }
    }
    if (TastoFunzioneFinestra(*this, o, e, [this](int& k, int s) { eventi_->Gestisci_Tasto_Funzione(k, s); }))
        return true;
    return QMainWindow::eventFilter(o, e);
}

FrmDebug::FrmDebug(QWidget* parent) : QWidget(parent, Qt::Window), vista_(this) {
    Ui::frmdebug ui;
    ui.setupUi(this);
    ChiudiConEsc(*this);
    vista_.elementi.listaTraccia = NomeWidget(ui.List1);
}

FrmDebug::~FrmDebug() = default;

}  // namespace morven
