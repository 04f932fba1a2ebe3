#pragma once
#include <QString>

// Opens an existing folder in the desktop's file manager, else shows "文件夹不存在".
void openFolder(const QString &path);
