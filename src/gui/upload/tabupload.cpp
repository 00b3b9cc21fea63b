/*
 * Stacks a header with a two-way switch, a search field and an Upload button over a body that
 * holds one list at a time. Both switch buttons go through setCurrentTab(), which dismantles the
 * outgoing list, fits the incoming one into m_body and restyles the switch. The running list is
 * built anew on each visit, while the finished list is built once and then hidden and shown again.
 * Search text reaches the finished list alone. Both lists and the dialog are held in guarded
 * pointers, so each may be null and is tested before use.
 */
#include "gui/upload/tabupload.h"

#include "core/app/localization.h"
#include "core/downloads/downloadmodel.h"
#include "core/uploads/uploadmodel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/segmentbutton.h"
#include "gui/upload/popupupload.h"
#include "gui/upload/tabuploaded.h"
#include "gui/upload/tabuploading.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
const QString kUploading = QStringLiteral("uploading");
const QString kUploaded = QStringLiteral("uploaded");

// Draws a white plus for the black button. The strokes run from 6 to 26 on a 32-pixel square, so
// the round caps, which reach 1.75 pixels further, are not cut off.
QIcon plusIcon()
{
    QPixmap pm(QSize(32, 32));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 6), QPointF(16, 26));
    p.drawLine(QPointF(6, 16), QPointF(26, 16));
    return QIcon(pm);
}
}  // namespace

// m_switch has to be declared ahead of the two segment buttons, since it is their parent and
// members are initialised in declaration order. m_body has no parent until addLayout() takes it in
// below.
TabUpload::TabUpload(UploadModel *uploadModel, DownloadModel *downloadModel, QWidget *parent,
                     PersistenceController *store)
    : QWidget(parent),
      m_uploadModel(uploadModel),
      m_downloadModel(downloadModel),
      m_store(store),
      m_switch(new QFrame(this)),
      m_uploadedButton(new SegmentButton(m_switch)),
      m_uploadingButton(new SegmentButton(m_switch)),
      m_search(new ListSearchBar(this)),
      m_uploadButton(new QPushButton(this)),
      m_body(new QVBoxLayout)
{
    setObjectName(QStringLiteral("TabUpload"));

    // The switch keeps its own size, outlined by a thin gray rounded frame.
    m_switch->setObjectName(QStringLiteral("uploadTabSwitch"));
    // The id selector keeps the border on the frame alone; a bare rule would also reach the
    // buttons inside it.
    m_switch->setStyleSheet(QStringLiteral("#uploadTabSwitch { border: 0.5px solid gray; border-radius: 5px; }"));
    m_switch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *switchLayout = new QHBoxLayout(m_switch);
    switchLayout->setContentsMargins(1, 1, 1, 1);
    switchLayout->setSpacing(6);
    m_uploadedButton->setObjectName(QStringLiteral("uploadedTabButton"));
    m_uploadingButton->setObjectName(QStringLiteral("uploadingTabButton"));
    for (QPushButton *b : {m_uploadedButton, m_uploadingButton}) {
        QFont f = b->font();
        f.setWeight(QFont::Medium);
        b->setFont(f);
        b->setAutoDefault(false);
        switchLayout->addWidget(b);
    }
    connect(m_uploadedButton, &QPushButton::clicked, this, [this] { setCurrentTab(kUploaded); });
    connect(m_uploadingButton, &QPushButton::clicked, this, [this] { setCurrentTab(kUploading); });

    m_search->setObjectName(QStringLiteral("uploadSearch"));
    m_search->setFixedWidth(300);
    // While the running uploads are shown m_uploaded is null, and typed text goes nowhere.
    connect(m_search, &ListSearchBar::searchChanged, this, [this](const QString &text) {
        if (m_uploaded)
            m_uploaded->setSearch(text);
    });

    m_uploadButton->setObjectName(QStringLiteral("uploadPageButton"));
    m_uploadButton->setIcon(plusIcon());
    m_uploadButton->setIconSize(QSize(14, 14));
    m_uploadButton->setCursor(Qt::PointingHandCursor);
    m_uploadButton->setAutoDefault(false);
    m_uploadButton->setStyleSheet(
        QStringLiteral("#uploadPageButton { color: white; background: black; border: none; border-radius: 10px;"
                       " padding: 10px; }"));
    connect(m_uploadButton, &QPushButton::clicked, this, &TabUpload::openUploadDialog);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(12, 6, 12, 6);
    header->addWidget(m_switch);
    header->addStretch(1);
    header->addWidget(m_search);
    header->addWidget(m_uploadButton);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(divider);
    layout->addLayout(header);
    layout->addLayout(m_body, 1);

    // Texts come before the first tab choice, because styleTabButtons() fits the switch to the
    // buttons as they are then.
    retranslate();
    // m_currentTab is still empty here, so this call passes the "already shown" test and builds
    // the first list.
    setCurrentTab(kUploading);
}

// Swaps the list in the body. The order matters: the old list is let go first, then the new one is
// found or built, and the buttons are styled last from m_currentTab.
void TabUpload::setCurrentTab(const QString &tab)
{
    // Any text other than "uploaded" counts as "uploading", so m_currentTab holds one of the two
    // names from here on.
    const QString next = tab == kUploaded ? kUploaded : kUploading;
    if (next == m_currentTab)
        return;  // the tab shown already: nothing changes, nothing is emptied
    m_currentTab = next;
    // The list that goes takes its search text and selection with it.
    if (m_uploaded) {
        m_uploaded->resetSelection();
        m_uploaded->setSearch(QString());
        m_uploaded->hide();
        // Only the "shown" pointer is dropped; m_finished still refers to the same widget for the
        // next visit.
        m_uploaded = nullptr;
        // The list's own filter was emptied above, so the field is cleared without announcing a
        // change.
        const QSignalBlocker block(m_search);
        m_search->setSearch(QString());
    }
    if (m_uploading) {
        m_uploading->deleteLater();
        m_uploading = nullptr;
    }
    QWidget *list = nullptr;
    if (next == kUploaded) {
        if (!m_finished)
            m_finished = new TabUploaded(m_downloadModel, m_store, this);
        m_uploaded = m_finished;
        list = m_uploaded;
    } else {
        // The parent and the store stand in the opposite order to the TabUploaded constructor.
        m_uploading = new TabUploading(m_uploadModel, this, m_store);
        list = m_uploading;
    }
    // Deleting a layout item does not delete its widget, which is why the finished list survives
    // this.
    while (m_body->count() > 0)
        delete m_body->takeAt(0);
    m_body->addWidget(list);
    list->show();  // the kept list was hidden when it went
    m_search->setVisible(next == kUploaded);
    styleTabButtons();
}

void TabUpload::styleTabButtons()
{
    // The current tab is a push button; the other one is flat, padded on its outer edge.
    const bool uploaded = m_currentTab == kUploaded;
    m_uploadedButton->setFlat(!uploaded);
    m_uploadingButton->setFlat(uploaded);
    m_uploadedButton->setStyleSheet(uploaded ? QString()
                                             : QStringLiteral("QPushButton { border: none; padding-left: 7px; }"));
    m_uploadingButton->setStyleSheet(uploaded ? QStringLiteral("QPushButton { border: none; padding-right: 7px; }")
                                              : QString());
    // The switch keeps its ideal size: take the new sizes of both buttons at once.
    m_uploadedButton->updateGeometry();
    m_uploadingButton->updateGeometry();
    // updateGeometry() only marks the switch's layout as stale; activate() lays it out now, so
    // that adjustSize() works from the new button sizes.
    m_switch->layout()->activate();
    m_switch->adjustSize();
}

// One dialog at a time: m_dialog clears itself when the dialog object is destroyed, and until then
// further presses do nothing.
void TabUpload::openUploadDialog()
{
    if (!m_uploadModel || m_dialog)
        return;
    auto *dlg = new PopupUpload(m_uploadModel, {}, this, m_store);
    m_dialog = dlg;
    dlg->open();
}

void TabUpload::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every showing of the page (not a restore of the window) lists the tree again.
    if (!event->spontaneous() && m_uploadModel)
        m_uploadModel->getFolderList();
}

// Renews the three button texts only; TabUploading handles the same event for its own labels.
void TabUpload::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TabUpload::retranslate()
{
    m_uploadedButton->setText(NTR("Uploaded"));
    m_uploadingButton->setText(NTR("Uploading"));
    m_uploadButton->setText(NTR("Upload"));
}

// Each of the two list getters returns null while the other tab is shown, even though the finished
// list may still exist hidden.
TabUploading *TabUpload::uploadingList() const { return m_uploading; }
TabUploaded *TabUpload::uploadedList() const { return m_uploaded; }
PopupUpload *TabUpload::uploadDialog() const { return m_dialog; }

}  // namespace nuvexa::gui
