#pragma once
// One registration function per API area, each in its own routes_<area>.cpp. Add yours here
// and call it from registerAllRoutes() in emulator.cpp.
namespace nuvexa::emu {

class Context;

void registerUserRoutes(Context &ctx);  // api/user/login, api/user/logout
void registerWebRoutes(Context &ctx);  // site/forgot, site/signup
void registerDownloadRoutes(Context &ctx);  // api/session/download, api/fileops/getFolderList, storage/
void registerUploadRoutes(Context &ctx);  // api/session/upload, upload/<ticket>
void registerFileOpsRoutes(Context &ctx);  // api/fileops/* (list, delete, move, ...), api/share/SetDirectLink
void registerAccountRoutes(Context &ctx);  // api/user/get, the daily traffic address
void registerFollowRoutes(Context &ctx);  // followed and top folders, follow, unfollow, favourites

}  // namespace nuvexa::emu
