#pragma once
// The upload-location tree of the upload model.
#include "core/folders/foldertreemodel.h"

#include <QList>
#include <QObject>
#include <optional>

namespace nuvexa {

class UploadModel;

// Upload-location tree: `selectedFileUploadLocationLinkCode` / `selectedFileUploadLocation`;
// `clearTargetOnOpen` as the dialog needs (the file table's upload dialog empties it).
// `fixedTop`, when given, stands for the model's top-level listing (sample trees).
FolderTreeModel *forUpload(UploadModel *model, bool clearTargetOnOpen = false, QObject *parent = nullptr,
                           std::optional<QList<FolderNode>> fixedTop = std::nullopt);

}  // namespace nuvexa
