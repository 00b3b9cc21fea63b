#include "download/downloaddialogparts.h"

#include "app/localization.h"
#include "app/settings.h"
#include "components/screenframe.h"
#include "transfers/downloadmodel.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <cmath>

namespace nuvexa::gui {

int downloadDialogWidth()
{
    const QRect f = mainScreenFrame();
    return f.isEmpty() ? 560 : int(std::lround(f.width() / 2.5));
}

int downloadDialogLabelWidth()
{
    return int(std::lround(downloadDialogWidth() / 5.2));
}

SaveFolderRow::SaveFolderRow(DownloadModel *downloader, QWidget *parent)
    : QWidget(parent), m_downloader(downloader)
{
    setObjectName(QStringLiteral("saveFolderRow"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(10);
    row->setContentsMargins(10, 0, 10, 0);
    m_label = new QLabel(this);
    QFont title = m_label->font();
    title.setPointSizeF(title.pointSizeF() * 1.3);
    m_label->setFont(title);
    m_label->setMinimumWidth(downloadDialogLabelWidth());
    row->addWidget(m_label);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("pathField"));
    row->addWidget(m_path, 1);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("folderButton"));
    m_button->setAutoRaise(true);
    m_button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_button->setIconSize(QSize(24, 24));
    row->addWidget(m_button);

    if (downloader) {
        m_path->setText(downloader->currentPopupSystemSavingLocation());
        // A typed path is used as typed.
        connect(m_path, &QLineEdit::textEdited, downloader, &DownloadModel::setCurrentPopupSystemSavingLocation);
        connect(downloader, &DownloadModel::currentPopupSystemSavingLocationChanged, m_path, [this](const QString &v) {
            if (m_path->text() != v)
                m_path->setText(v);
        });
        connect(m_button, &QToolButton::clicked, downloader, &DownloadModel::setSavingSystemLocation);
    }
    retranslate();
}

void SaveFolderRow::retranslate()
{
    m_label->setText(NTR("Location"));
    m_path->setPlaceholderText(NTR("Path"));
    m_button->setToolTip(NTR("Choose a folder"));
    m_button->setAccessibleName(m_button->toolTip());
}

void SaveFolderRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void installFolderChooser(DownloadModel *downloader)
{
    static FileDialogFolderChooser chooser;
    if (downloader && !downloader->folderChooser())
        downloader->setFolderChooser(&chooser);
}

void prefillSaveFolder(DownloadModel *downloader)
{
    const QString remembered = Settings::instance().logDefaultSaveLocation();
    if (downloader && !remembered.isEmpty())
        downloader->setCurrentPopupSystemSavingLocation(remembered);
}

void rememberSaveFolder(DownloadModel *downloader)
{
    if (!downloader)
        return;
    Settings::instance().setLogDefaultSaveLocation(downloader->defaultSystemSavingLocation()
                                                                ? downloader->currentPopupSystemSavingLocation()
                                                                : QString());
}

std::optional<QString> FileDialogFolderChooser::chooseFolder()
{
    // The model asks modally and waits for the answer, as its interface says.
    QWidget *parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    QFileDialog dialog(parent, NTR("Choose a folder"));
    dialog.setObjectName(QStringLiteral("saveFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

}  // namespace nuvexa::gui
