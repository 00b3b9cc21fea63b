/*
 * Lists web links and, once confirmed, hands them to the DownloadModel, which does the
 * downloading. The constructor creates the widgets without texts, wires both buttons and finishes
 * with retranslate(), which runs again on every language change.
 */
#include "filetable/tabletransferdialogs.h"

#include "app/localization.h"
#include "transfers/downloadmodel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

QLabel *titleLabel(QWidget *parent)
{
    auto *title = new QLabel(parent);
    QFont f = title->font();
    // Scaled from the label's own font, so a 10 pt font gives a 16 pt title.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    return title;
}

QHBoxLayout *buttonRow(QPushButton *confirm, QPushButton *cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(confirm);
    confirm->setDefault(true);
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // cancel.
    cancel->setAutoDefault(false);
    return row;
}

}  // namespace

TableDownloadDialog::TableDownloadDialog(DownloadModel *downloader, const QStringList &links, QWidget *parent)
    : QDialog(parent), m_downloader(downloader), m_links(links)
{
    setObjectName(QStringLiteral("tableDownloadDialog"));
    setWindowModality(Qt::WindowModal);
    resize(480, 260);
    auto *layout = new QVBoxLayout(this);
    m_title = titleLabel(this);
    m_list = new QListWidget(this);
    for (const QString &link : links)
        m_list->addItem(link);  // links as they are
    m_download = new QPushButton(this);
    m_cancel = new QPushButton(this);
    layout->addWidget(m_title);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttonRow(m_download, m_cancel));
    m_download->setEnabled(!links.isEmpty() && downloader);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_download, &QPushButton::clicked, this, [this] {
        // The model may have been destroyed while the dialog was open, so the QPointer is tested
        // again here. Several links must be stored in the model first, because
        // getStorageDownloadMultiLink() takes no arguments.
        if (m_downloader && !m_links.isEmpty()) {
            if (m_links.size() == 1) {
                m_downloader->getStorageDownloadLink(m_links.first(), QString());
            } else {
                m_downloader->setListFileSelectedToDownload(m_links);
                m_downloader->getStorageDownloadMultiLink();
            }
        }
        // Closes the dialog even when nothing was started.
        accept();
    });
    retranslate();
}

void TableDownloadDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void TableDownloadDialog::retranslate()
{
    setWindowTitle(NTR("Download"));
    m_title->setText(NTR("Download"));
    m_download->setText(NTR("Download"));
    m_cancel->setText(NTR("Cancel"));
}

}  // namespace nuvexa::gui
