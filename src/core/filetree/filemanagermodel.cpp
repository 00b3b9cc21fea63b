#include "filetree/filemanagermodel.h"
