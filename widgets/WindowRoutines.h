// The utility routines that show a window or place one: the information box,
// the centring of a label, and the shell's deletion with its progress window.
//
// Design names: ShowInfoBox, CenterLabel, ShellDeleteFiles. The other names are
// the project's own.
#pragma once

#include <string>

class QLabel;
class TFolderHandle;

// The information box: the message, the application's title as caption, the
// information icon and OK. Returns when it is closed.
void ShowInfoBox(const std::string& Message);

// Centres an auto-sized label in its parent: left := (parent width - label
// width) / 2, truncating toward zero; the parent's outer width (its frame for a
// window) is used. The label's current width counts: a label outside a layout
// does not resize itself on setText, so call adjustSize() first.
void CenterLabel(QLabel* Label);

// Deletes the files and sub-folders matching Path as DeleteMatchingFiles does
// (support/QelUtils.h), without asking, and shows a progress window of its own
// when the deletion takes long. AllowUndo is accepted for the caller's intent;
// there is no recycle bin in a prefix. Raises nothing.
bool ShellDeleteFiles(const std::string& Path, bool AllowUndo);

// The same for the entries matching Mask in a folder held open, deleted
// through it as DeleteMatchingFiles(Folder, Mask) does, with the same
// progress window. Raises nothing.
bool ShellDeleteFiles(const TFolderHandle& Folder, const std::string& Mask, bool AllowUndo);
