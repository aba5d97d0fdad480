// SPDX-License-Identifier: MIT
#ifndef FOUNDPATH_H
#define FOUNDPATH_H

#include <QString>

// What the readers return for an existing file or folder at path, modelled
// plainly with canonical paths: the absolute path cleaned of "." and ".."
// (".." above the root is the root; a folder's final "/" kept), unless the cleaned path names another
// file than the path as written, as when a ".." follows a link; then the
// folder's canonical path and the last name.
QString foundPathModel(const QString &path);

#endif
