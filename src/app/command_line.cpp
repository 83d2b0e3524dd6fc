// The command line's forms: a View that keeps the lists in memory and
// writes messages to standard error, and the three subcommands. Arguments
// and output are UTF-8; the page goes out as its bytes.
#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/list_collation.h"
#include "app/text_helpers.h"
#include "app/window_logic.h"
#include "app/volumes.h"
#include "dataset/dbf_dataset.h"
#include "common/error_state.h"
#include "index/session.h"
#include "platform/codepage.h"

namespace app {
namespace {

class CliView : public View {
 public:
  void AddItem(ListId list, const std::string& text) override { items_[list].push_back(text); }
  void AddItems(ListId list, const std::vector<std::string>& texts) override {
    auto& items = items_[list];
    items.insert(items.end(), texts.begin(), texts.end());
  }
  int ItemCount(ListId list) const override { return static_cast<int>(Items(list).size()); }
  int ItemIndex(ListId list) const override {
    auto it = selected_.find(list);
    return it == selected_.end() ? -1 : it->second;
  }
  void SetItemIndex(ListId list, int index) override {
    selected_[list] = index >= 0 && index < ItemCount(list) ? index : -1;
  }
  std::string ItemText(ListId list, int index) const override {
    const auto& items = Items(list);
    return index >= 0 && index < static_cast<int>(items.size()) ? items[index] : std::string();
  }
  // The command line never types into a list: the edit field shows the
  // selected entry.
  std::string EditText(ListId list) const override { return ItemText(list, ItemIndex(list)); }
  void SetStatusText(const std::string& text) override { status_ = text; }
  int MessageBox(const std::string& text, const std::string& caption, int) override {
    std::fprintf(stderr, "%s%s%s\n", plat::AnsiToUtf8(caption).c_str(), caption.empty() ? "" : ": ",
                 plat::AnsiToUtf8(text).c_str());
    ++messages_;
    return kIdOk;
  }
  void ProcessMessages() override {}
  void ShowPage(const std::string& page) override { page_ = page; }

  const std::vector<std::string>& Items(ListId list) const {
    static const std::vector<std::string> none;
    auto it = items_.find(list);
    return it == items_.end() ? none : it->second;
  }
  const std::string& status() const { return status_; }
  const std::string& page() const { return page_; }

 private:
  std::map<ListId, std::vector<std::string>> items_;
  std::map<ListId, int> selected_;
  std::string status_, page_;
  int messages_ = 0;
};

struct Options {
  std::string command;
  std::optional<std::string> data, number, klass, place, web_base;
  bool allow_empty = false;
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "fotocd: %s\n%s", problem.c_str(), CommandLineUsage());
  return 2;
}

// Parses argv after the subcommand; answers an error text or "".
std::string ParseOptions(int argc, char** argv, Options* o) {
  std::map<std::string, std::optional<std::string>*> known = {{"--data", &o->data}};
  if (o->command == "search") {
    known.insert({{"--number", &o->number}, {"--class", &o->klass}, {"--place", &o->place},
                  {"--web-base", &o->web_base}});
  }
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i], value;
    size_t eq = arg.find('=');
    bool inline_value = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inline_value) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (o->command == "import" && arg == "--allow-empty" && !inline_value) {
      o->allow_empty = true;
      continue;
    }
    auto it = known.find(arg);
    if (it == known.end()) return "unknown argument " + arg;
    if (!inline_value) {
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    }
    *it->second = value;
  }
  return {};
}

// The ANSI form of a UTF-8 argument.
bool ArgToAnsi(const std::string& utf8, std::string* ansi) { return plat::Utf8ToAnsi(utf8, ansi); }

// The choice an argument makes: a text typed into the list, resolved by
// the search's one rule (a start number names its crew's entry, a class or
// place the entry equal to it by the lists' collator).
std::string Choice(const std::optional<std::string>& arg, const char* what, ListChoice* choice) {
  if (!arg) return {};
  std::string typed;
  if (!ArgToAnsi(*arg, &typed)) return std::string(what) + " " + *arg + " cannot be written in the code page";
  *choice = ListChoice::Typed(std::move(typed));
  return {};
}

// Finds the data and opens the tables as the window does; answers 0, or the
// exit status of a start that failed (its message was shown once): the
// engine's code (low 8 bits) after an engine failure, 1 otherwise.
int Start(Form1Logic& logic) {
  logic.FormShow();
  if (logic.StartFailure() != 0) return logic.StartFailure() & 0xFF;
  return logic.TablesOpen() ? 0 : 1;
}

int RunLists(CliView& view, Form1Logic& logic) {
  const int status = Start(logic);
  if (status != 0) return status;
  const std::pair<ListId, const char*> lists[] = {
      {ListId::kStartc, "startc"}, {ListId::kTypvozu, "typvozu"}, {ListId::kMisto, "misto"}};
  for (const auto& [list, name] : lists) {
    for (const std::string& item : view.Items(list)) {
      std::printf("%s\t%s\n", name, plat::AnsiToUtf8(item).c_str());
    }
  }
  return 0;
}

int RunSearch(CliView& view, Form1Logic& logic, const Options& o) {
  SearchConditions conditions;
  for (const auto& [choice, arg, what] : {std::tuple{&conditions.number, &o.number, "start number"},
                                          std::tuple{&conditions.klass, &o.klass, "class"},
                                          std::tuple{&conditions.place, &o.place, "place"}}) {
    std::string problem = Choice(*arg, what, choice);
    if (!problem.empty()) return Usage(problem);
  }
  const int status = Start(logic);
  if (status != 0) return status;
  logic.Search(conditions);
  // The page goes out while it is built: its memory does not grow with it.
  logic.WriteResult([](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", plat::AnsiToUtf8(view.status()).c_str());
  return 0;
}

int RunImport(CliView& view, Form1Logic& logic) {
  if (!logic.OpenForImport()) return 1;
  logic.import1Click();
  for (const std::string& cut : logic.ImportCuts()) {
    std::fprintf(stderr, "%s\n", plat::AnsiToUtf8(cut).c_str());
  }
  std::fprintf(stderr, "%s\n", plat::AnsiToUtf8(view.status()).c_str());
  return logic.ImportDone() ? 0 : 1;
}

}  // namespace

const char* CommandLineUsage() {
  return "usage: fotocd lists  [--data DIR]\n"
         "       fotocd search [--data DIR] [--number N] [--class C] [--place P] [--web-base URL]\n"
         "       fotocd import [--data DIR] [--allow-empty]\n"
         "       fotocd prepare SOURCE DISC --racers FILE [--photos FILE] [--iso FILE] [--label TEXT]\n"
         "                      [--jobs N] [--max-size PIXELS]\n"
         "       fotocd serve  [--data DIR] [--listen HOST:PORT] [--web-base URL] [--page-size N]\n"
         "                     [--quiet]\n"
         "Without a subcommand the window opens.\n";
}

int RunCommandLine(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return -1;
  Options o;
  o.command = argv[1];
  if (o.command != "lists" && o.command != "search" && o.command != "import") {
    return Usage("unknown subcommand " + o.command);
  }
  std::string problem = ParseOptions(argc, argv, &o);
  if (!problem.empty()) return Usage(problem);

  tz::EngineSession session(tz::dataset::DatasetStartup);
  Form1Settings settings;
  settings.writable = o.command == "import";
  settings.empty_import = o.allow_empty ? EmptyImport::kAllow : EmptyImport::kRefuse;
  if (o.web_base) settings.web_base = *o.web_base;
  CliView view;
  MountedVolumes volumes;
  Form1Logic logic(view, volumes, settings);
  if (o.data) {
    std::string folder;
    if (!ArgToAnsi(plat::FullPath(*o.data), &folder)) return Usage("--data " + *o.data + " cannot be written in the code page");
    logic.SetDataFolder(folder);
  }
  try {
    if (o.command == "lists") return RunLists(view, logic);
    if (o.command == "search") return RunSearch(view, logic, o);
    return RunImport(view, logic);
  } catch (const tz::EDerodError& e) {
    std::fprintf(stderr, "%s\n", plat::AnsiToUtf8(e.what()).c_str());
    return tz::ErrorCode() & 0xFF;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", plat::AnsiToUtf8(e.what()).c_str());
    return 1;
  }
}

}  // namespace app
