// Classes: View, Volume, VolumeList.
// What the main window's logic needs of the window: the three condition
// lists, status panel 0, modal message boxes, processing of pending
// messages and showing a result page; and the list of mounted volumes in
// which the data disc is looked for. The Qt window implements View, the
// command line implements it without a display, tests implement both with
// fakes.
//
// Every text that crosses View is 8-bit ANSI (Windows-1250 for the Czech
// user interface), as the tables deliver it; the implementation converts
// for display. Volume labels and mount folders are file-system texts
// (UTF-8 on Linux).
#pragma once

#include <string>
#include <vector>

namespace app {

// The drop-down lists of the main window, named after their controls.
enum class ListId { kStartc, kTypvozu, kMisto };

// Message box buttons and icons (combine one of each) and the answers.
enum MsgBoxFlags : int {
  kMbOk = 0x00,
  kMbOkCancel = 0x01,
  kMbYesNo = 0x04,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};
enum MsgBoxAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class View {
 public:
  virtual ~View() = default;

  // Drop-down lists with an edit field. Items keep the order in which they
  // were added (the control does not sort).
  virtual void AddItem(ListId list, const std::string& text) = 0;
  virtual void AddItems(ListId list, const std::vector<std::string>& texts) = 0;
  virtual int ItemCount(ListId list) const = 0;
  // The selected item's index; -1 when none is selected. A text the user
  // typed into the edit field that is not an item counts as no selection.
  virtual int ItemIndex(ListId list) const = 0;
  virtual void SetItemIndex(ListId list, int index) = 0;
  // The text of item index; empty for an index outside the list (also -1).
  virtual std::string ItemText(ListId list, int index) const = 0;
  // The text in the list's edit field: the selected item's text, or what
  // the user typed there (the control never completes it inline).
  virtual std::string EditText(ListId list) const = 0;

  // Text of status panel 0, shown at once.
  virtual void SetStatusText(const std::string& text) = 0;

  // Modal message box; returns when closed, with the button pressed.
  // An empty caption stands for the application's title.
  virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;

  // Lets the toolkit handle pending events (repaints, input).
  virtual void ProcessMessages() = 0;

  // Shows a result page: the page bytes exactly as built (Windows-1250
  // HTML, no terminator). The page replaces whatever was shown before; the
  // bytes are the caller's and stay valid only during the call.
  virtual void ShowPage(const std::string& page) = 0;
};

// One mounted volume: its mount folder (absolute, no trailing "/") and its
// label ("" when it has none or it cannot be read).
struct Volume {
  std::string mount_folder;
  std::string label;
};

// The volumes in which the data disc is looked for, in the order of their
// mount folders. The real list reads /proc/self/mountinfo and the labels
// (volumes.h); tests supply a fixed one.
class VolumeList {
 public:
  virtual ~VolumeList() = default;
  virtual std::vector<Volume> Volumes() = 0;
};

}  // namespace app
