#pragma once
// The multi-link download dialog: downloads the links its opener hands in (not shown, not
// editable) into the chosen save folder. The model's message shows in the message sheet,
// whose OK closes the sheet and the dialog together (a refused save folder: the sheet only).
#include "gui/download/downloaddialogparts.h"

#include <QStringList>

namespace nuvexa::gui {

class PopupDownloadMultiLink : public DownloadDialog {
    Q_OBJECT
public:
    PopupDownloadMultiLink(DownloadModel *downloader, const QStringList &multiLinkcode, QWidget *parent,
                           PersistenceController *viewContext = nullptr);
    ~PopupDownloadMultiLink() override;

public slots:
    void download() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void updateEnabled() override;
    void disappear() override;

private:
    QStringList m_links;
};

}  // namespace nuvexa::gui
