// What one translation unit tells about the scanned code, in terms that do
// not depend on libclang, so merging and table building are plain code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A place in a file; `file` is an id of the FileRegistry.
struct SourcePos {
  uint32_t file = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t offset = 0;
  bool valid = false;
};

inline bool operator<(const SourcePos& a, const SourcePos& b) {
  if (a.file != b.file) return a.file < b.file;
  return a.offset < b.offset;
}
inline bool operator==(const SourcePos& a, const SourcePos& b) {
  return a.file == b.file && a.offset == b.offset && a.valid == b.valid;
}

enum class TypeKind : uint8_t { struct_kind, union_kind, enum_kind, typedef_kind };

// One struct, union or enum tag, or one typedef name. Facts about the same
// entity from several translation units share the key: the USR, followed by
// the place of the body when the unit saw the body. A key without a body is
// tied to a bodied key of the same USR when merging.
struct TypeFact {
  std::string key;
  std::string usr;
  std::string name;       // empty for an anonymous tag
  TypeKind kind = TypeKind::struct_kind;
  SourcePos declared;     // where the name stands
  SourcePos body;         // where the body (or the typedef) stands
  bool complete = false;  // the body was seen (a typedef always is)
  bool declared_here = false;  // some declaration stands in scanned code
  uint32_t members = 0;   // fields or enumerators of the body
  std::string target;     // typedef: key of the tag or typedef it renames
};

// One function.
struct FuncFact {
  std::string key;
  std::string usr;
  std::string name;
  bool defined = false;        // the unit saw the body
  bool declared_here = false;  // some declaration stands in scanned code
  bool implicit = false;       // only known from a call without declaration
  bool is_static = false;
  SourcePos where;             // the name in the definition, else first declaration
  uint32_t start_offset = 0;   // text of that definition or declaration
  uint32_t end_offset = 0;
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  std::string return_text;     // storage class and return type as written
  uint32_t params = 0;
};

// A type name used in scanned code, with the keys of the types whose
// definitions enclose the use, innermost first.
struct TypeUse {
  std::string key;
  SourcePos at;
  std::vector<std::string> enclosing;
};

// A call of a function or its address taken, inside `caller` (a function
// key) or outside any function (empty).
struct FuncUse {
  std::string key;
  SourcePos at;
  std::string caller;
};

// A file's size and modification time as a unit read it.
struct FileStamp {
  uint32_t file = 0;
  int64_t size = -1;  // -1: the file could not be read
  int64_t mtime_ns = 0;
};

// A range of one file that the preprocessor skipped in this unit: 1-based
// lines and byte columns, from the `#` of the directive that opens it to
// the keyword of the one that closes it (exclusive).
struct SkippedSpan {
  uint32_t file = 0;
  uint32_t begin_line = 0;
  uint32_t begin_column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  bool starts_inside = false;  // the range begins inside a top-level declaration
};

struct TuFacts {
  bool parsed = false;              // libclang made a translation unit of it
  std::vector<FileStamp> stamps;    // its own file (taken before parsing) and every included one
  std::vector<std::string> errors;  // clang's error messages, in its words
  std::vector<uint32_t> included;   // files the unit includes, at any depth
  std::vector<TypeFact> types;
  std::vector<FuncFact> funcs;
  std::vector<TypeUse> type_uses;
  std::vector<FuncUse> func_uses;
  std::vector<SkippedSpan> skipped;  // in the scanned files it saw
};
