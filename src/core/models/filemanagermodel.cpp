#include "filemanagermodel.h"
