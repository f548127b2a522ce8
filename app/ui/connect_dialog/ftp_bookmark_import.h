#pragma once
// The bookmark import as a person meets it: the File menu's import with its count and the
// My Servers row selected, and the question asked once at a first launch.
//
// Main thread only.

namespace ui {

// Imports the other FTP program's shortcuts and the keychain's FTP and FTPS logins, tells
// the total in a note alert and selects My Servers. Where the other program left no
// preferences, `askForFile` asks for a shortcuts file it saved first (cancelled: nothing
// is imported).
void ImportFTPBookmarks(bool askForFile = true);
// "Would you like to import ...": OK imports.
void AskImportFTPBookmarks();
// At start-up, while the question was never asked: asked (and marked asked) once there is
// something to import and the program shows windows. Nothing found, nothing asked: the
// question comes at a later launch that finds some.
void AskImportFTPBookmarksAtFirstLaunch();
// Whether an import would find anything: shortcuts of the other program, or FTP or FTPS
// logins in the keychain.
bool FTPBookmarksToImport();

}  // namespace ui
