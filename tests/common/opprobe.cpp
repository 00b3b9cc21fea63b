/*
 * Turns a file operation into the strings a test needs to follow it, with one row of a switch per
 * action. The strings are placed by position, in the order busy, error, alert, message, route; all
 * have the same type, so a swapped pair still compiles.
 */
#include "opprobe.h"

namespace nuvexa::test {

OpProbe OpProbe::of(FileOperations::Action op)
{
    switch (op) {
    case FileOperations::CreateFolder:
        return {"isLoadingCreateNewFolder", "isCreateNewFolderError", "isShowAlertCreateFolderMsg",
                "alertCreateFolderMsg", "/api/fileops/createFolder"};
    case FileOperations::Rename:
        return {"isLoadingRename", "isRenameError", "isShowAlertRenameMsg", "alertRenameMsg", "/api/fileops/rename"};
    case FileOperations::Delete:
        return {"isLoadingDelete", "isDeleteError", "isShowAlertDeleteMsg", "alertDeleteMsg", "/api/fileops/delete"};
    case FileOperations::Move:
        return {"isLoadingMove", "isMoveError", "isShowAlertMoveMsg", "alertMoveMsg", "/api/fileops/move"};
    // From here on the property names carry a "File" suffix that the action lacks, so a row cannot
    // be derived from the action's name.
    case FileOperations::Duplicate:
        return {"isLoadingDuplicateFile", "isDuplicateFileError", "isShowAlertDuplicateFileMsg",
                "alertDuplicateFileMsg", "/api/fileops/duplicate"};
    case FileOperations::SetPass:
        return {"isLoadingSetPassFile", "isSetPassFileError", "isShowAlertSetPassFileMsg", "alertSetPassFileMsg",
                "/api/fileops/createFilePass"};
    case FileOperations::ChangeSecure:
        return {"isLoadingChangeSecureFile", "isChangeSecureFileError", "isShowAlertChangeSecureFileMsg",
                "alertChangeSecureFileMsg", "/api/fileops/changeSecure"};
    // This path lies under /api/share, not /api/fileops.
    case FileOperations::SetDirectLink:
        return {"isLoadingSetDirectLinkFile", "isSetDirectLinkFileError", "isShowAlertSetDirectLinkFileMsg",
                "alertSetDirectLinkFileMsg", "/api/share/SetDirectLink"};
    // A new action also ends here until it has its own case.
    default: return {};
    }
}

}  // namespace nuvexa::test
