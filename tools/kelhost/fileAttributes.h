// Extended attributes, which with a file's mode and owner decide who may use it: its POSIX ACL
// is one of them (system.posix_acl_access).
#ifndef TARQUEN_TOOLS_KELHOST_FILEATTRIBUTES_H
#define TARQUEN_TOOLS_KELHOST_FILEATTRIBUTES_H

// Gives the file open at to exactly the extended attributes of the one open at from, removing
// any to has that from has not (the ACL a new file takes from its folder's default). File
// capabilities are left out, as writing a file clears them. False when any attribute cannot be
// read, set or removed.
bool copyExtendedAttributes(int from, int to);

#endif
