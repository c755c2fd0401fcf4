#include "parse.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "libclang.h"

namespace {

std::string take(CXString s) {
  const char* text = libclang::getCString(s);
  std::string result = text ? text : "";
  libclang::disposeString(s);
  return result;
}

bool is_tag(CXCursorKind kind) {
  return kind == CXCursor_StructDecl || kind == CXCursor_UnionDecl ||
         kind == CXCursor_EnumDecl;
}

// The compiler's own functions, which no header declares.
bool is_builtin(const std::string& name) {
  for (const char* prefix : {"__builtin_", "__sync_", "__atomic_", "__c11_atomic_"})
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

bool is_type_decl(CXCursorKind kind) { return is_tag(kind) || kind == CXCursor_TypedefDecl; }

// Tokens joined as a reader writes them: a blank between words, none inside
// parentheses, before a comma or between stars ("char **").
std::string join_tokens(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& t : tokens) {
    if (!text.empty()) {
      char last = text.back();
      bool tight = last == '(' || t == ")" || t == "," || t == "(" || t == "[" || t == "]" ||
                   (last == '*' && t == "*");
      if (!tight) text += ' ';
    }
    text += t;
  }
  return text;
}

// Walks one translation unit and fills its facts.
class Walker {
 public:
  Walker(CXTranslationUnit tu, FileRegistry& registry, TuFacts& facts)
      : tu_(tu), registry_(registry), facts_(facts) {}

  void walk_unit() {
    libclang::getInclusions(tu_, &Walker::inclusion, this);
    std::sort(facts_.included.begin(), facts_.included.end());
    facts_.included.erase(std::unique(facts_.included.begin(), facts_.included.end()),
                          facts_.included.end());
    libclang::visitChildren(libclang::getTranslationUnitCursor(tu_), &Walker::top_level, this);
    collect_skipped();
  }

 private:
  static CXChildVisitResult top_level(CXCursor c, CXCursor, CXClientData data) {
    // Macro definitions, expansions and #include lines, which the detailed
    // preprocessing record adds, are no declarations.
    if (libclang::isPreprocessing(libclang::getCursorKind(c))) return CXChildVisit_Continue;
    auto* self = static_cast<Walker*>(data);
    SourcePos p = self->pos_of(libclang::getCursorLocation(c));
    if (p.valid && self->mine(p.file)) {
      self->visit(c);
      self->note_extent(c);
    }
    return CXChildVisit_Continue;
  }

  // Where a top-level declaration's text stands, so that a skipped range
  // starting inside it is known to continue it.
  void note_extent(CXCursor c) {
    CXSourceRange extent = libclang::getCursorExtent(c);
    SourcePos from = pos_of(libclang::getRangeStart(extent));
    SourcePos to = pos_of(libclang::getRangeEnd(extent));
    if (from.valid && to.valid && from.file == to.file && from.offset < to.offset)
      extents_[from.file].emplace_back(from.offset, to.offset);
  }

  // The ranges the preprocessor skipped in each scanned file of the unit
  // (as the unit's first inclusion of the file saw them).
  void collect_skipped() {
    std::vector<std::pair<uint32_t, CXFile>> files;
    if (main_file_)
      files.emplace_back(file_id(main_file_, libclang::getNullLocation()), main_file_);
    for (const auto& [id, handle] : handles_)
      if (handle != main_file_) files.emplace_back(id, handle);
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, handle] : files) {
      if (!is_scanned(id)) continue;
      CXSourceRangeList* ranges = libclang::getSkippedRanges(tu_, handle);
      if (!ranges) continue;
      std::vector<std::pair<uint32_t, uint32_t>>& extents = extents_[id];
      std::sort(extents.begin(), extents.end());
      // reach[i]: the furthest end of extents 0..i, so that one look tells
      // whether any extent starting before a range's start runs past it.
      std::vector<uint32_t> reach(extents.size());
      for (size_t i = 0; i < extents.size(); ++i)
        reach[i] = std::max(extents[i].second, i ? reach[i - 1] : 0u);
      for (unsigned i = 0; i < ranges->count; ++i) {
        SkippedSpan span;
        span.file = id;
        CXFile f1 = nullptr, f2 = nullptr;
        unsigned begin_offset = 0, end_offset = 0;
        libclang::getFileLocation(libclang::getRangeStart(ranges->ranges[i]), &f1, &span.begin_line,
                                  &span.begin_column, &begin_offset);
        libclang::getFileLocation(libclang::getRangeEnd(ranges->ranges[i]), &f2, &span.end_line,
                                  &span.end_column, &end_offset);
        if (!f1 || !f2 || !libclang::File_isEqual(f1, handle) ||
            !libclang::File_isEqual(f2, handle))
          continue;
        auto after = std::lower_bound(extents.begin(), extents.end(),
                                      std::make_pair(begin_offset, 0u));
        // An extent starting at the range's own `#` does not hold it.
        size_t before = static_cast<size_t>(after - extents.begin());
        span.starts_inside = before > 0 && reach[before - 1] > begin_offset;
        facts_.skipped.push_back(span);
      }
      libclang::disposeSourceRangeList(ranges);
    }
  }

  // Every file an #include brings in, wherever the #include stands: such a
  // file is never parsed on its own.
  static void inclusion(CXFile file, CXSourceLocation* stack, unsigned depth, CXClientData data) {
    auto* self = static_cast<Walker*>(data);
    if (depth == 0) {  // the unit's own file
      self->main_file_ = file;
      return;
    }
    uint32_t id = self->file_id(file, stack[0]);
    self->facts_.included.push_back(id);
  }

  static CXChildVisitResult child(CXCursor c, CXCursor, CXClientData data) {
    static_cast<Walker*>(data)->visit(c);
    return CXChildVisit_Continue;
  }

  static CXChildVisitResult child_not_tag(CXCursor c, CXCursor, CXClientData data) {
    // A typedef repeats the tag body it names; the body was visited on its own.
    if (!is_tag(libclang::getCursorKind(c))) static_cast<Walker*>(data)->visit(c);
    return CXChildVisit_Continue;
  }

  void children(CXCursor c) { libclang::visitChildren(c, &Walker::child, this); }

  // Whether this unit records the declarations of a file: every unit records
  // every scanned file it includes, so a header that another unit reads with
  // other macros defined gives what each of them sees, in any parse order;
  // the merge keeps one of each fact.
  bool mine(uint32_t file) { return is_scanned(file); }

  // A place in a key: by path, not by the registry's id, so that keys are
  // the same in every scan (a rescan reuses the facts of unchanged units).
  std::string pos_key(const SourcePos& p) {
    return paths_.at(p.file) + ":" + std::to_string(p.offset);
  }

  bool scanned(const SourcePos& p) { return p.valid && is_scanned(p.file); }

  // Kept per unit: the registry's answer never changes, and asking it
  // takes its lock.
  bool is_scanned(uint32_t file) {
    auto found = scanned_.find(file);
    if (found != scanned_.end()) return found->second;
    bool yes = registry_.scanned(file);
    scanned_.emplace(file, yes);
    return yes;
  }

  uint32_t file_id(CXFile file, CXSourceLocation loc) {
    auto found = files_.find(file);
    if (found != files_.end()) return found->second;
    std::string path = take(libclang::File_tryGetRealPathName(file));
    if (path.empty()) {
      path = take(libclang::getFileName(file));
      char resolved[PATH_MAX];
      if (realpath(path.c_str(), resolved)) path = resolved;
    }
    // The inclusion stack gives where the file is included; ask about the
    // file's own start.
    CXSourceLocation own = libclang::getLocationForOffset(tu_, file, 0);
    if (!libclang::equalLocations(own, libclang::getNullLocation())) loc = own;
    uint32_t id = registry_.id_of(path, libclang::Location_isInSystemHeader(loc) != 0);
    files_.emplace(file, id);
    handles_.emplace(id, file);
    paths_.emplace(id, path);
    return id;
  }

  // Where the text stands in a file: a name written in a macro argument at
  // its own place, one from a macro's body at the macro's use. With
  // `macro_use`, a macro argument too is placed at the macro's use.
  SourcePos pos_of(CXSourceLocation loc, bool macro_use = false) {
    SourcePos p;
    CXFile file = nullptr;
    if (macro_use)
      libclang::getExpansionLocation(loc, &file, &p.line, &p.column, &p.offset);
    else
      libclang::getFileLocation(loc, &file, &p.line, &p.column, &p.offset);
    if (!file) return p;
    p.file = file_id(file, loc);
    p.valid = true;
    return p;
  }

  void visit(CXCursor c) {
    CXCursorKind kind = libclang::getCursorKind(c);
    switch (kind) {
      case CXCursor_StructDecl:
      case CXCursor_UnionDecl:
      case CXCursor_EnumDecl: {
        std::string key = type_key(c, true);
        if (libclang::isCursorDefinition(c) && !key.empty()) {
          types_.push_back(key);
          children(c);
          types_.pop_back();
        } else {
          children(c);
        }
        return;
      }
      case CXCursor_TypedefDecl: {
        std::string key = type_key(c, true);
        if (!key.empty()) types_.push_back(key);
        libclang::visitChildren(c, &Walker::child_not_tag, this);
        if (!key.empty()) types_.pop_back();
        return;
      }
      case CXCursor_FunctionDecl: {
        std::string key = func_key(c, true);
        bool body = libclang::isCursorDefinition(c) && !key.empty();
        if (body) funcs_.push_back(key);
        children(c);
        if (body) funcs_.pop_back();
        return;
      }
      case CXCursor_TypeRef: {
        CXCursor target = libclang::getCursorReferenced(c);
        if (libclang::Cursor_isNull(target) || !is_type_decl(libclang::getCursorKind(target)))
          return;
        SourcePos at = pos_of(libclang::getCursorLocation(c));
        if (!scanned(at)) return;
        std::string key = type_key(target, false);
        if (key.empty()) return;
        facts_.type_uses.push_back({key, at, {types_.rbegin(), types_.rend()}});
        return;
      }
      case CXCursor_DeclRefExpr: {
        CXCursor target = libclang::getCursorReferenced(c);
        if (libclang::Cursor_isNull(target) ||
            libclang::getCursorKind(target) != CXCursor_FunctionDecl)
          return;
        SourcePos at = pos_of(libclang::getCursorLocation(c));
        if (!scanned(at)) return;
        std::string key = func_key(target, false);
        if (key.empty()) return;
        facts_.func_uses.push_back({key, at, funcs_.empty() ? std::string() : funcs_.back()});
        return;
      }
      default:
        children(c);
    }
  }

  // The key of a tag or typedef declaration, its fact recorded on first sight.
  std::string type_key(CXCursor decl, bool declaration_seen) {
    std::string usr = take(libclang::getCursorUSR(decl));
    if (usr.empty()) return {};
    auto cached = type_index_.find(usr);
    if (cached != type_index_.end()) {
      TypeFact& known = facts_.types[cached->second];
      if (declaration_seen && scanned(pos_of(libclang::getCursorLocation(decl))))
        known.declared_here = true;
      return known.key;
    }
    TypeFact f;
    f.usr = usr;
    f.name = take(libclang::getCursorSpelling(decl));
    CXCursorKind kind = libclang::getCursorKind(decl);
    if (kind == CXCursor_TypedefDecl) {
      f.kind = TypeKind::typedef_kind;
      f.declared = pos_of(libclang::getCursorLocation(decl));
      f.body = pos_of(libclang::getRangeStart(libclang::getCursorExtent(decl)));
      if (!f.declared.valid) return {};
      if (!f.body.valid || f.body.file != f.declared.file) f.body = f.declared;
      f.complete = true;
      // Redeclarations of one name to one type, in any header, are one type.
      f.key = "typedef|" + f.name + "|" +
              take(libclang::getTypeSpelling(
                  libclang::getCanonicalType(libclang::getTypedefDeclUnderlyingType(decl))));
      f.target = typedef_target(decl);
    } else {
      f.kind = kind == CXCursor_StructDecl  ? TypeKind::struct_kind
               : kind == CXCursor_UnionDecl ? TypeKind::union_kind
                                            : TypeKind::enum_kind;
      CXCursor def = libclang::getCursorDefinition(decl);
      if (!libclang::Cursor_isNull(def)) {
        f.complete = true;
        f.declared = f.body = pos_of(libclang::getCursorLocation(def));
        f.members = count_members(def);
        f.key = usr + "|" + pos_key(f.body);
      } else {
        f.declared = f.body =
            pos_of(libclang::getCursorLocation(libclang::getCanonicalCursor(decl)));
        f.key = usr;
      }
      if (!f.declared.valid) return {};
    }
    f.declared_here = scanned(f.declared) ||
                      (declaration_seen && scanned(pos_of(libclang::getCursorLocation(decl))));
    std::string key = f.key;
    type_index_.emplace(usr, facts_.types.size());
    facts_.types.push_back(std::move(f));
    return key;
  }

  // The tag whose body the typedef's own declaration holds
  // (typedef struct point {...} point_t); none for a typedef of another
  // typedef, of a basic type, or of a tag whose body stands elsewhere.
  std::string typedef_target(CXCursor decl) {
    CXType t = libclang::getTypedefDeclUnderlyingType(decl);
    if (t.kind == CXType_Elaborated) t = libclang::Type_getNamedType(t);
    if (t.kind != CXType_Record && t.kind != CXType_Enum) return {};
    CXCursor def = libclang::getCursorDefinition(libclang::getTypeDeclaration(t));
    if (libclang::Cursor_isNull(def) || !is_tag(libclang::getCursorKind(def))) return {};
    SourcePos body = pos_of(libclang::getCursorLocation(def));
    CXSourceRange extent = libclang::getCursorExtent(decl);
    SourcePos from = pos_of(libclang::getRangeStart(extent));
    SourcePos to = pos_of(libclang::getRangeEnd(extent));
    if (!body.valid || !from.valid || !to.valid || body.file != from.file ||
        to.file != from.file || body.offset < from.offset || body.offset > to.offset)
      return {};
    return type_key(def, false);
  }

  static uint32_t count_members(CXCursor def) {
    uint32_t n = 0;
    libclang::visitChildren(
        def,
        [](CXCursor c, CXCursor, CXClientData data) {
          CXCursorKind k = libclang::getCursorKind(c);
          if (k == CXCursor_FieldDecl || k == CXCursor_EnumConstantDecl)
            ++*static_cast<uint32_t*>(data);
          return CXChildVisit_Continue;
        },
        &n);
    return n;
  }

  // The key of a function, its fact recorded on first sight; none for a
  // compiler builtin.
  std::string func_key(CXCursor decl, bool declaration_seen) {
    std::string usr = take(libclang::getCursorUSR(decl));
    if (usr.empty()) return {};
    auto cached = func_index_.find(usr);
    if (cached != func_index_.end()) {
      FuncFact& known = facts_.funcs[cached->second];
      if (declaration_seen && scanned(pos_of(libclang::getCursorLocation(decl))))
        known.declared_here = true;
      return known.key;
    }
    FuncFact f;
    f.usr = usr;
    f.name = take(libclang::getCursorSpelling(decl));
    if (is_builtin(f.name)) return {};
    CXCursor def = libclang::getCursorDefinition(decl);
    f.defined = !libclang::Cursor_isNull(def);
    CXCursor at = f.defined ? def : libclang::getCanonicalCursor(decl);
    f.where = pos_of(libclang::getCursorLocation(at));
    if (!f.where.valid) return {};
    // One definition is one function, whatever linkage a unit gave it
    // (a unity build that makes every function static).
    f.key = f.defined ? "def|" + f.name + "|" + pos_key(f.where) : usr;
    CXSourceRange extent = libclang::getCursorExtent(at);
    SourcePos start = pos_of(libclang::getRangeStart(extent));
    if (!f.defined && start.valid && start.offset >= f.where.offset) {
      // A library builtin's first declaration is clang's own, which spans
      // the name alone; the declaration in the header spans the whole text.
      CXSourceRange own = libclang::getCursorExtent(decl);
      SourcePos own_start = pos_of(libclang::getRangeStart(own));
      SourcePos own_at = pos_of(libclang::getCursorLocation(decl));
      if (own_start.valid && own_at == f.where && own_start.offset < f.where.offset) {
        at = decl;
        extent = own;
        start = own_start;
      }
    }
    // A call to an undeclared function makes clang declare it at the call,
    // with nothing written before the name.
    f.implicit = !f.defined && (!start.valid || start.file != f.where.file ||
                                start.offset >= f.where.offset);
    SourcePos end = pos_of(libclang::getRangeEnd(extent));
    if (!start.valid || start.file != f.where.file || start.offset > f.where.offset) start = f.where;
    if (!end.valid || end.file != f.where.file || end.offset < f.where.offset) end = f.where;
    f.start_offset = start.offset;
    f.end_offset = end.offset;
    f.start_line = start.line;
    f.end_line = end.line;
    // Before a name written in a macro's argument stands the macro's own
    // text: what is written for the function ends where the macro's use begins.
    SourcePos name_use = pos_of(libclang::getCursorLocation(at), true);
    if (!name_use.valid || name_use.file != f.where.file) name_use = f.where;
    f.return_text = return_text(at, start, name_use);
    f.is_static = libclang::getCursorLinkage(at) == CXLinkage_Internal;
    int params = libclang::Cursor_getNumArguments(at);
    f.params = params > 0 ? static_cast<uint32_t>(params) : 0;
    f.declared_here =
        !f.implicit && (scanned(f.where) ||
                        (declaration_seen && scanned(pos_of(libclang::getCursorLocation(decl)))));
    std::string key = f.key;
    func_index_.emplace(usr, facts_.funcs.size());
    facts_.funcs.push_back(std::move(f));
    return key;
  }

  // The tokens from the start of the declaration up to the function's name,
  // else the spelled result type (with "static" when the function is).
  std::string return_text(CXCursor fn, const SourcePos& start, const SourcePos& name) {
    std::string text;
    auto handle = handles_.find(name.file);
    CXFile file = handle == handles_.end() ? nullptr : handle->second;
    if (file && start.offset < name.offset) {
      CXSourceRange range =
          libclang::getRange(location_at(file, start.offset), location_at(file, name.offset));
      CXToken* tokens = nullptr;
      unsigned count = 0;
      libclang::tokenize(tu_, range, &tokens, &count);
      std::vector<std::string> words;
      for (unsigned i = 0; i < count; ++i) {
        if (libclang::getTokenKind(tokens[i]) == CXToken_Comment) continue;
        unsigned offset = 0;
        libclang::getFileLocation(libclang::getTokenLocation(tu_, tokens[i]), nullptr, nullptr,
                                  nullptr, &offset);
        if (offset >= name.offset) break;
        words.push_back(take(libclang::getTokenSpelling(tu_, tokens[i])));
      }
      if (tokens) libclang::disposeTokens(tu_, tokens, count);
      // A name in parentheses, as in int (paren)(void): the parenthesis is
      // no part of the return type.
      while (!words.empty() && words.back() == "(") words.pop_back();
      text = join_tokens(words);
      if (!text.empty()) text = empty_macros_before(file, start.offset) + text;
    }
    if (text.empty()) {
      text = take(libclang::getTypeSpelling(libclang::getResultType(libclang::getCursorType(fn))));
      if (libclang::Cursor_getStorageClass(fn) == CX_SC_Static) text = "static " + text;
    }
    return text;
  }

  // Words written on the line before a declaration's first token: macros
  // that expand to nothing (EXPORT int f), which the declaration's extent
  // leaves out. Empty when something other than words and blanks stands
  // there.
  std::string empty_macros_before(CXFile file, uint32_t offset) {
    auto [known, fresh] = contents_.try_emplace(file);
    if (fresh) {
      size_t size = 0;
      const char* bytes = libclang::getFileContents(tu_, file, &size);
      if (bytes) known->second = std::string_view(bytes, size);
    }
    const char* text = known->second.data();
    const size_t size = known->second.size();
    if (!text || offset > size) return {};
    auto word_char = [](char ch) {
      return ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
             (ch >= '0' && ch <= '9');
    };
    size_t from = offset;
    while (from > 0 && text[from - 1] != '\n') {
      char ch = text[from - 1];
      if (ch != ' ' && ch != '\t' && !word_char(ch)) return {};
      --from;
    }
    std::string words;
    for (size_t i = from; i < offset;) {
      if (!word_char(text[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < offset && word_char(text[end])) ++end;
      words.append(text + i, end - i).push_back(' ');
      i = end;
    }
    return words;
  }

  // The place at `offset` in `file`, as clang_getLocationForOffset gives it.
  // That looks for the file among all of the unit's source entries (macro
  // expansions included) on every call, which took a fifth of the walk when
  // asked twice for each function. A file location is its file's start
  // moved by the offset, so the start is asked for once; the first answer
  // made so is checked against libclang's own.
  CXSourceLocation location_at(CXFile file, unsigned offset) {
    FileStart& start = starts_[file];
    if (start.checked && start.movable) return moved(start.at, offset);
    const CXSourceLocation asked = libclang::getLocationForOffset(tu_, file, offset);
    if (!start.checked && offset > 0) {
      start.checked = true;
      start.at = libclang::getLocationForOffset(tu_, file, 0);
      start.movable = !libclang::equalLocations(start.at, libclang::getNullLocation()) &&
                      libclang::equalLocations(moved(start.at, offset), asked);
    }
    return asked;
  }
  static CXSourceLocation moved(CXSourceLocation at, unsigned offset) {
    at.int_data += offset;
    return at;
  }
  CXTranslationUnit tu_;
  FileRegistry& registry_;
  TuFacts& facts_;
  std::unordered_map<CXFile, uint32_t> files_;
  std::unordered_map<uint32_t, CXFile> handles_;
  std::unordered_map<uint32_t, std::string> paths_;
  std::unordered_map<uint32_t, bool> scanned_;
  std::unordered_map<std::string, size_t> type_index_;
  std::unordered_map<std::string, size_t> func_index_;
  CXFile main_file_ = nullptr;
  // Per file: the top-level declarations' text, as byte offsets.
  std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> extents_;
  struct FileStart {
    CXSourceLocation at;
    bool checked = false;  // against libclang, at an offset past the start
    bool movable = false;  // moved() gives what libclang does
  };
  std::unordered_map<CXFile, FileStart> starts_;
  std::unordered_map<CXFile, std::string_view> contents_;  // as libclang holds them
  std::vector<std::string> types_;  // keys of the enclosing type definitions
  std::vector<std::string> funcs_;  // keys of the enclosing function definitions
};

// Clang's errors in its own words, kept with the unit so that they are
// printed in unit order, and only for the units that count.
void keep_errors(CXTranslationUnit tu, TuFacts& facts) {
  unsigned count = libclang::getNumDiagnostics(tu);
  for (unsigned i = 0; i < count; ++i) {
    CXDiagnostic d = libclang::getDiagnostic(tu, i);
    if (libclang::getDiagnosticSeverity(d) >= CXDiagnostic_Error)
      facts.errors.push_back(
          take(libclang::formatDiagnostic(d, libclang::defaultDiagnosticDisplayOptions())));
    libclang::disposeDiagnostic(d);
  }
}

}  // namespace

FileStamp stamp_file(uint32_t id, const std::string& path) {
  FileStamp stamp;
  stamp.file = id;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    stamp.size = st.st_size;
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return stamp;
}

void Progress::add_total(size_t more) {
  std::lock_guard<std::mutex> lock(mutex_);
  total_ += more;
}

void Progress::started(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = file;
  draw_locked();
}

void Progress::finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  draw_locked();
}

void Progress::message(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
  std::fprintf(stderr, "%s\n", text.c_str());
  draw_locked();
}

void Progress::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
  std::fflush(stderr);
}

void Progress::draw_locked() {
  if (!enabled_) return;
  std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done_, total_, current_.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

std::vector<TuFacts> parse_all(const std::vector<ParseJob>& jobs, FileRegistry& registry,
                               unsigned threads, Progress& progress,
                               const std::function<void(size_t, TuFacts&)>& done,
                               const std::function<void()>& idle) {
  std::vector<TuFacts> facts(jobs.size());
  if (jobs.empty()) return facts;  // libclang is not needed
  progress.add_total(jobs.size());
  // Largest files first, so that no thread is left with a big one at the
  // end; the facts keep the jobs' order.
  std::vector<std::pair<uintmax_t, size_t>> order;
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st {};
    order.emplace_back(stat(jobs[i].file.c_str(), &st) == 0 ? st.st_size : 0, i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::atomic<size_t> next{0};
  std::atomic<unsigned> parsing{0};  // workers not done yet

  auto work = [&]() {
    CXIndex index = libclang::createIndex(0, 0);
    for (size_t n = next++; n < order.size(); n = next++) {
      const size_t i = order[n].second;
      const ParseJob& job = jobs[i];
      progress.started(job.file);
      facts[i].stamps.push_back(stamp_file(registry.id_of(job.file, false), job.file));
      std::vector<const char*> argv;
      for (const std::string& a : job.args) argv.push_back(a.c_str());
      CXTranslationUnit tu = nullptr;
      CXErrorCode rc = libclang::parseTranslationUnit2(
          index, job.file.c_str(), argv.data(), static_cast<int>(argv.size()), nullptr, 0,
          // Skipped ranges are recorded only with the detailed preprocessing record.
          CXTranslationUnit_KeepGoing | CXTranslationUnit_DetailedPreprocessingRecord, &tu);
      if (rc != CXError_Success || !tu) {
        // libclang says no more than this; the flags are what the user can check.
        std::string flags;
        for (const std::string& a : job.args) flags += " " + a;
        facts[i].errors.push_back(job.file + ": error: libclang could not parse this file (code " +
                                  std::to_string(static_cast<int>(rc)) + "); flags:" +
                                  (flags.empty() ? " none" : flags));
      } else {
        facts[i].parsed = true;
        keep_errors(tu, facts[i]);
        Walker(tu, registry, facts[i]).walk_unit();
        libclang::disposeTranslationUnit(tu);
        for (uint32_t id : facts[i].included)
          facts[i].stamps.push_back(stamp_file(id, registry.path(id)));
      }
      if (done) done(i, facts[i]);
      progress.finished();
    }
    libclang::disposeIndex(index);
    if (idle && parsing.fetch_sub(1) > 1) idle();
  };

  if (threads < 1) threads = 1;
  if (threads > jobs.size()) threads = static_cast<unsigned>(jobs.size());
  parsing = threads;
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return facts;
}
