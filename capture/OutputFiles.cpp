/*
 * Works out the folders for photos and movies, creates them at start-up, and opens new output
 * files in them. FillFolderTable builds the paths in the shared state from the card's search
 * record; MakeFileName then joins the current mode's folder, a local time stamp and, if needed, a
 * suffix in State.CurrentFileName. CreateOutputFile opens that name exclusively and names again if
 * it was taken meanwhile. SetUpFolders must run before names are made.
 */
#include "capture/OutputFiles.h"

#include <cerrno>

#include "capture/CaptureState.h"
#include "platform/Files.h"
#include "platform/Threads.h"
#include "platform/WideString.h"
#include "ui/Settings.h"

namespace {

constexpr const WCHAR* Documents = u"\\My Documents";
constexpr const WCHAR* Pictures = u"\\My Pictures";
constexpr const WCHAR* Videos = u"\\My Videos";
constexpr const WCHAR* MainDocuments = u"\\My Documents";
constexpr const WCHAR* MainPicturesFolder = u"\\My Documents\\My Pictures";
constexpr const WCHAR* MainVideosFolder = u"\\My Documents\\My Videos";

constexpr std::size_t Length(const WCHAR* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The longest path fills the buffer exactly: 1 for the leading backslash, 206 for the card name,
// 13 + 12 for the folders, 22 for the file name and 1 for the terminator make 255.
static_assert(LongestCardNameLength ==
              FileNameCapacity - 1 - 1 - static_cast<int>(Length(Documents) + Length(Pictures)) -
                  LongestFileName);
// The card limit is computed with the pictures folder, so it covers the videos folder only while
// that name is no longer.
static_assert(Length(Pictures) >= Length(Videos));

constexpr int Digits(int n) { return n < 10 ? 1 : 1 + Digits(n / 10); }
// "\", yymmdd, "-", hhmmss, "-" and the last suffix, ".", a three-letter extension.
static_assert(LongestFileName == 1 + 6 + 1 + 6 + 1 + Digits(LastNameSuffix) + 1 + 3);

void Append(WCHAR* buffer, std::size_t capacity, const WCHAR* text) {
  // The capacity passed on is what remains after the text already there, so the buffer must be
  // terminated before the call.
  const std::size_t used = WideLength(buffer);
  WideCopy(buffer + used, capacity - used, text);
}

// The card's folder name from the search record, or false when there is none that fits.
bool CardName(const WIN32_FIND_DATAW& found, WCHAR (&name)[FolderCapacity]) {
  // The scan is bounded by the array, so a record without a terminator is not read past its end.
  std::size_t length = 0;
  while (length < std::size(found.cFileName) && found.cFileName[length]) ++length;
  if (length == 0 || length > static_cast<std::size_t>(LongestCardNameLength)) return false;
  for (std::size_t i = 0; i < length; ++i) name[i] = found.cFileName[i];
  name[length] = 0;
  return true;
}

// "\" and the card's folder name, or "\" alone without a usable card.
void CardDocuments(const WIN32_FIND_DATAW* card, WCHAR (&folder)[FolderCapacity]) {
  WideCopy(folder, FolderCapacity, u"\\");
  WCHAR name[FolderCapacity];
  if (card && CardName(*card, name)) Append(folder, FolderCapacity, name);
  Append(folder, FolderCapacity, Documents);
}

// Only the first card counts, and only the one present at start-up.
void FillFromFirstCard() {
  // LPTR zeroes the record. If the allocation fails, the table is still filled, as for no card.
  auto* found = static_cast<WIN32_FIND_DATAW*>(LocalAlloc(LPTR, sizeof(WIN32_FIND_DATAW)));
  HANDLE search = found ? FindFirstFlashCard(found) : INVALID_HANDLE_VALUE;
  const bool present = search != INVALID_HANDLE_VALUE && search != nullptr;
  // The record is read here, so it is freed only afterwards.
  FillFolderTable(present ? found : nullptr);
  if (present) FindClose(search);
  if (found) LocalFree(found);
}

}  // namespace

void FillFolderTable(const WIN32_FIND_DATAW* card) {
  // This folder comes first because both card entries below are copied from it.
  CardDocuments(card, State.CardDocumentsFolder);
  WideCopy(State.FolderTable[CardPictures], FolderCapacity, State.CardDocumentsFolder);
  Append(State.FolderTable[CardPictures], FolderCapacity, Pictures);
  WideCopy(State.FolderTable[MainPictures], FolderCapacity, MainPicturesFolder);
  WideCopy(State.FolderTable[CardVideos], FolderCapacity, State.CardDocumentsFolder);
  Append(State.FolderTable[CardVideos], FolderCapacity, Videos);
  WideCopy(State.FolderTable[MainVideos], FolderCapacity, MainVideosFolder);
}

void SetUpFolders() {
  FillFromFirstCard();
  // Parents come before children, since CreateDirectoryW makes only the last folder of a path. The
  // results are not checked: a folder that already exists also makes the call fail.
  CreateDirectoryW(State.CardDocumentsFolder, nullptr);
  CreateDirectoryW(MainDocuments, nullptr);
  CreateDirectoryW(State.FolderTable[CardPictures], nullptr);
  CreateDirectoryW(State.FolderTable[MainPictures], nullptr);
  CreateDirectoryW(State.FolderTable[CardVideos], nullptr);
  CreateDirectoryW(State.FolderTable[MainVideos], nullptr);
}

namespace {

int FolderFor(CaptureModeValue mode) {
  const bool video = mode == CaptureModeValue::Video;
  const Setting& saveTo = State.Settings.SettingsTable[video ? VideoSaveTo : PhotoSaveTo];
  // A setting without choices, or with a position outside them, gives -1, which the range check
  // turns into the main memory folder for the mode.
  const int index = saveTo.choices && saveTo.current < saveTo.count ? CurrentValue(saveTo) : -1;
  if (index < CardPictures || index > MainVideos) return video ? MainVideos : MainPictures;
  return index;
}

// CurrentFileName: the folder, stamp, "-suffix" from 2 on, "." and the extension.
void PutFileName(const WCHAR* folder, const WCHAR* stamp, int suffix, const WCHAR* extension) {
  WideCopy(State.CurrentFileName, FileNameCapacity, folder);
  Append(State.CurrentFileName, FileNameCapacity, stamp);
  WCHAR name[1024];  // the formatter's own limit
  if (suffix > 1) wsprintfW(name, u"-%d.%s", suffix, extension);
  else wsprintfW(name, u".%s", extension);
  Append(State.CurrentFileName, FileNameCapacity, name);
}

}  // namespace

bool MakeFileName(const WCHAR* extension) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const WCHAR* folder = State.FolderTable[FolderFor(CaptureMode(State.Settings))];
  WCHAR stamp[1024];
  wsprintfW(stamp, u"\\%d%02d%02d-%02d%02d%02d", now.wYear % 100, now.wMonth, now.wDay, now.wHour,
            now.wMinute, now.wSecond);
  // Suffix 1 stands for the plain name, so the second file of a second becomes name-2 and at most
  // 999 names are tried.
  for (int suffix = 1; suffix <= LastNameSuffix; ++suffix) {
    PutFileName(folder, stamp, suffix, extension);
    if (GetFileAttributesW(State.CurrentFileName) == INVALID_FILE_ATTRIBUTES) return true;
  }
  // Puts back the plain name, because the loop left the one ending in -999.
  PutFileName(folder, stamp, 1, extension);
  return false;
}

WFILE* CreateOutputFile(const WCHAR* extension) {
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    if (!MakeFileName(extension)) break;
    // The x flag makes the open fail if the file exists, which covers the gap between the check in
    // MakeFileName and this call.
    if (WFILE* file = _wfopen(State.CurrentFileName, u"w+bx")) {
      State.CurrentFileIdentity = StreamIdentity(file);
      return file;
    }
    // Only a lost race is worth another name; for other failures errno is left for the caller.
    if (errno != EEXIST) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}
