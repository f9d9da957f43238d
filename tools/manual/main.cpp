// vvzman: writes a manual page from a template and the programs' own --help,
// so that the page lists exactly the options the programs take. Run by the
// build for vovevazer(6) and vvz(1).
//
//   vvzman TEMPLATE OUTPUT VERSION PROGRAM_DIR
//
// The template is roff, passed through, with these lines of its own:
//   @VERSION@ anywhere       the project's version
//   @options PROGRAM ARGS... the options of "PROGRAM ARGS... --help", each
//                            with its description and an example
//   @command PROGRAM ARGS... a subsection for that command: its summary,
//                            usage, arguments, options, subcommands, the rest
//                            of its help, and its examples
//   @example COMMAND LINE    an example of the @options or @command above
// Every option needs an example: its own description ends in one ("...:
// --part 7", "for example --frames 600"), or an @example names it; -h,--help
// gets one of its own. An option without one is an error, and so the build
// fails rather than ship a page that lacks it.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Item {
  std::string name;  // "-o,--output TEXT REQUIRED", "SCENE TEXT REQUIRED", "create"
  std::string text;  // its description
};

// One program's --help, in CLI11's layout: summary lines, "Usage: ...", then
// "Positionals:", "Options:" and "Subcommands:" lists whose descriptions
// start at column 30 (or on the next line, for a long name), then any text
// of the program's own.
struct Help {
  std::string summary, usage;
  std::vector<Item> positionals, options, subcommands;
  std::vector<std::string> footer;
};

struct Block {
  std::string kind;  // "options" or "command"
  std::vector<std::string> words;
  std::vector<std::string> examples;
};

constexpr std::size_t kColumn = 30;

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Appends a word, with sep before it unless it is the first.
void addWord(std::string& to, const std::string& word, const char* sep = " ") {
  if (!to.empty()) to += sep;
  to += word;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) addWord(line, w);
  return line;
}

std::string shellQuote(const std::string& word) {
  std::string q = "'";
  for (char c : word) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += '\'';
  return q;
}

bool runHelp(const std::string& programDir, const std::vector<std::string>& words, std::string& out) {
  std::string command = shellQuote(programDir + "/" + words[0]);
  for (std::size_t i = 1; i < words.size(); i++) addWord(command, shellQuote(words[i]));
  command += " --help 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return pclose(pipe) == 0;
}

Help parseHelp(const std::string& text) {
  Help help;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Item>* list = nullptr;
  bool afterUsage = false;
  for (std::size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    if (line.rfind("Usage: ", 0) == 0) {
      help.usage = line.substr(7);
      afterUsage = true;
      continue;
    }
    if (!afterUsage) {
      if (!trim(line).empty()) addWord(help.summary, trim(line));
      continue;
    }
    if (line == "Positionals:" || line == "Options:" || line == "Subcommands:") {
      list = line == "Positionals:" ? &help.positionals : line == "Options:" ? &help.options : &help.subcommands;
      continue;
    }
    if (list != nullptr && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
      Item item;
      bool continued =
          i + 1 < lines.size() && lines[i + 1].size() > kColumn && lines[i + 1].find_first_not_of(' ') == kColumn;
      if (continued || line.size() <= kColumn) {
        item.name = trim(line);
      } else {
        item.name = trim(line.substr(0, kColumn));
        item.text = trim(line.substr(kColumn));
      }
      while (i + 1 < lines.size() && lines[i + 1].size() > kColumn && lines[i + 1].find_first_not_of(' ') == kColumn) {
        addWord(item.text, trim(lines[++i]));
      }
      list->push_back(item);
      continue;
    }
    if (trim(line).empty()) {
      list = nullptr;
      if (!help.footer.empty()) help.footer.push_back("");
      continue;
    }
    list = nullptr;
    help.footer.push_back(line);
  }
  while (!help.footer.empty() && help.footer.back().empty()) help.footer.pop_back();
  return help;
}

// Text for roff: backslashes and minus signs escaped, no line begins with a
// control character.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::vector<std::string> splitWords(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// "-o,--output TEXT REQUIRED": the flags in bold, the value's name in
// italics, what CLI11 says of it after them.
std::string itemHeading(const Item& item) {
  std::vector<std::string> words = splitWords(item.name);
  if (words.empty()) return "";
  std::string out;
  std::string first = words[0];
  if (first[0] == '-') {
    std::size_t at = 0;
    while (at <= first.size()) {
      std::size_t comma = first.find(',', at);
      if (comma == std::string::npos) comma = first.size();
      addWord(out, "\\fB" + roff(first.substr(at, comma - at)) + "\\fR", ", ");
      at = comma + 1;
    }
  } else {
    out = "\\fI" + roff(first) + "\\fR";
  }
  for (std::size_t i = 1; i < words.size(); i++) {
    const std::string& w = words[i];
    bool note = w == "REQUIRED" || w == "Excludes:" || w == "Needs:" || w[0] == '-' || w == "...";
    if (i == 1 && !note && first[0] == '-') {
      std::size_t colon = w.find(':');
      out += " \\fI";
      out += roff(w.substr(0, colon));
      out += "\\fR";
      if (colon != std::string::npos) out += roff(w.substr(colon));
    } else {
      addWord(out, roff(w));
    }
  }
  return out;
}

std::vector<std::string> flagsOf(const Item& item) {
  std::vector<std::string> flags;
  std::string first = splitWords(item.name).empty() ? "" : splitWords(item.name)[0];
  std::istringstream in(first);
  for (std::string f; std::getline(in, f, ',');) flags.push_back(f);
  return flags;
}

bool mentions(const std::string& line, const std::string& flag) {
  for (std::size_t at = line.find(flag); at != std::string::npos; at = line.find(flag, at + 1)) {
    bool startOk = at == 0 || line[at - 1] == ' ';
    std::size_t end = at + flag.size();
    bool endOk = end == line.size() || line[end] == ' ' || line[end] == '=';
    if (startOk && endOk) return true;
  }
  return false;
}

// The option's example: the one its description ends with, else the first
// of the block's that names it; empty when there is none.
std::string exampleFor(const Item& item, const Block& block, bool& inDescription) {
  inDescription = false;
  std::vector<std::string> flags = flagsOf(item);
  for (const std::string& f : flags) {
    if (mentions(item.text, f)) {
      inDescription = true;
      return item.text;
    }
  }
  for (const std::string& e : block.examples) {
    for (const std::string& f : flags) {
      if (mentions(e, f)) return e;
    }
  }
  for (const std::string& f : flags) {
    if (f == "--help") {
      return joined(block.words) + " --help";
    }
  }
  return "";
}

bool writeOptions(std::ostream& out, const std::vector<Item>& options, const Block& block, std::string& error) {
  for (const Item& item : options) {
    bool inDescription = false;
    std::string example = exampleFor(item, block, inDescription);
    if (example.empty()) {
      error = "no example for " + flagsOf(item).back() + " of " + joined(block.words);
      return false;
    }
    out << ".TP\n" << itemHeading(item) << "\n";
    if (!item.text.empty()) out << roff(item.text) << "\n";
    if (!inDescription) out << ".br\nFor example: \\fB" << roff(example) << "\\fR\n";
  }
  return true;
}

bool writeBlock(std::ostream& out, const Block& block, const std::string& programDir, std::string& error) {
  std::string text;
  std::string line = joined(block.words);
  if (!runHelp(programDir, block.words, text)) {
    error = "\"" + line + " --help\" failed";
    return false;
  }
  Help help = parseHelp(text);
  if (help.usage.empty()) {
    error = "\"" + line + " --help\" printed no usage line";
    return false;
  }
  if (block.kind == "options") return writeOptions(out, help.options, block, error);

  out << ".SS \"" << roff(line) << "\"\n";
  out << roff(help.summary) << ".\n";
  out << ".PP\n.B Usage:\n" << roff(help.usage) << "\n";
  if (!help.positionals.empty()) {
    out << ".PP\nArguments:\n";
    for (const Item& item : help.positionals) out << ".TP\n" << itemHeading(item) << "\n" << roff(item.text) << "\n";
  }
  if (!help.options.empty()) {
    out << ".PP\nOptions:\n";
    if (!writeOptions(out, help.options, block, error)) return false;
  }
  if (!help.subcommands.empty()) {
    out << ".PP\nSubcommands, each described below:\n";
    for (const Item& item : help.subcommands) {
      out << ".TP\n\\fB" << roff(item.name) << "\\fR\n" << roff(item.text) << "\n";
    }
  }
  if (!help.footer.empty()) {
    out << ".PP\n.nf\n";
    for (const std::string& f : help.footer) out << roff(f) << "\n";
    out << ".fi\n";
  }
  if (!block.examples.empty()) {
    out << ".PP\nExamples:\n.RS\n.nf\n";
    for (const std::string& e : block.examples) out << roff(e) << "\n";
    out << ".fi\n.RE\n";
  }
  return true;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vvzman TEMPLATE OUTPUT VERSION PROGRAM_DIR\n");
    return 2;
  }
  std::string templatePath = argv[1], outputPath = argv[2], version = argv[3], programDir = argv[4];
  std::ifstream in(templatePath);
  if (!in) {
    std::fprintf(stderr, "vvzman: cannot read %s\n", templatePath.c_str());
    return 1;
  }
  // The template as passed-through lines and blocks, each block with the
  // examples that follow it.
  struct Piece {
    std::string line;
    int block = -1;
  };
  std::vector<Piece> pieces;
  std::vector<Block> blocks;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("@options ", 0) == 0 || line.rfind("@command ", 0) == 0) {
      Block b;
      b.kind = line.substr(1, 7);
      b.words = splitWords(line.substr(9));
      blocks.push_back(b);
      pieces.push_back({"", int(blocks.size()) - 1});
    } else if (line.rfind("@example ", 0) == 0) {
      if (blocks.empty()) {
        std::fprintf(stderr, "vvzman: %s: an @example before any @options or @command\n", templatePath.c_str());
        return 1;
      }
      blocks.back().examples.push_back(line.substr(9));
    } else {
      pieces.push_back({replaceAll(line, "@VERSION@", version), -1});
    }
  }
  std::ostringstream out;
  for (const Piece& p : pieces) {
    if (p.block < 0) {
      out << p.line << "\n";
      continue;
    }
    std::string error;
    if (!writeBlock(out, blocks[std::size_t(p.block)], programDir, error)) {
      std::fprintf(stderr, "vvzman: %s: %s\n", templatePath.c_str(), error.c_str());
      return 1;
    }
  }
  std::string temporary = outputPath + ".new";
  {
    std::ofstream file(temporary, std::ios::binary);
    file << out.str();
    file.close();
    if (!file) {
      std::fprintf(stderr, "vvzman: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), outputPath.c_str()) != 0) {
    std::fprintf(stderr, "vvzman: cannot rename %s to %s\n", temporary.c_str(), outputPath.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
