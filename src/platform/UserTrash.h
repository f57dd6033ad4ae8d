#pragma once

#include <QString>

#include <optional>

// The user's trash, as desktop file managers keep it: a file moved there lies
// under the trash's "files" folder, beside an ".trashinfo" record of its
// original path and the deletion date, so that it can be put back. A file on
// another file system goes to that volume's own trash folder (".Trash-<uid>"
// at its top), never copied across. A file that cannot be trashed stays where
// it is: it is never deleted instead.
class UserTrash
{
public:
    // Moves one file to the trash; answers where it lies now, or nothing
    // (logged) when it was left in place.
    static std::optional<QString> moveFileToUserTrash(const QString &path);
};
