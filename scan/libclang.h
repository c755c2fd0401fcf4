// libclang, loaded when a scan first needs it rather than with the program:
// its start-up (relocating and initialising LLVM) takes a rescan that
// parses nothing about as long as the rest of its work, and one that parses
// a file can load it meanwhile. Its functions are called through pointers
// of the same types, named without the clang_ prefix.
#pragma once

#include <clang-c/CXCompilationDatabase.h>
#include <clang-c/Index.h>

#include <string>

#define ZOVSCAN_LIBCLANG_FUNCTIONS(X) \
  X(CompilationDatabase_dispose) \
  X(CompilationDatabase_fromDirectory) \
  X(CompilationDatabase_getAllCompileCommands) \
  X(CompilationDatabase_getCompileCommands) \
  X(CompileCommand_getArg) \
  X(CompileCommand_getDirectory) \
  X(CompileCommand_getFilename) \
  X(CompileCommand_getNumArgs) \
  X(CompileCommands_dispose) \
  X(CompileCommands_getCommand) \
  X(CompileCommands_getSize) \
  X(Cursor_getNumArguments) \
  X(Cursor_getStorageClass) \
  X(Cursor_isNull) \
  X(File_isEqual) \
  X(File_tryGetRealPathName) \
  X(Location_isInSystemHeader) \
  X(Type_getNamedType) \
  X(createIndex) \
  X(defaultDiagnosticDisplayOptions) \
  X(disposeDiagnostic) \
  X(disposeIndex) \
  X(disposeSourceRangeList) \
  X(disposeString) \
  X(disposeTokens) \
  X(disposeTranslationUnit) \
  X(equalLocations) \
  X(formatDiagnostic) \
  X(getCString) \
  X(getCanonicalCursor) \
  X(getCanonicalType) \
  X(getCursorDefinition) \
  X(getCursorExtent) \
  X(getCursorKind) \
  X(getCursorLinkage) \
  X(getCursorLocation) \
  X(getCursorReferenced) \
  X(getCursorSpelling) \
  X(getCursorType) \
  X(getCursorUSR) \
  X(getDiagnostic) \
  X(getDiagnosticSeverity) \
  X(getExpansionLocation) \
  X(getFileContents) \
  X(getFileLocation) \
  X(getFileName) \
  X(getInclusions) \
  X(getLocationForOffset) \
  X(getNullLocation) \
  X(getNumDiagnostics) \
  X(getRange) \
  X(getRangeEnd) \
  X(getRangeStart) \
  X(getResultType) \
  X(getSkippedRanges) \
  X(getTokenKind) \
  X(getTokenLocation) \
  X(getTokenSpelling) \
  X(getTranslationUnitCursor) \
  X(getTypeDeclaration) \
  X(getTypeSpelling) \
  X(getTypedefDeclUnderlyingType) \
  X(isCursorDefinition) \
  X(isPreprocessing) \
  X(parseTranslationUnit2) \
  X(tokenize) \
  X(visitChildren) 

namespace libclang {

#define ZOVSCAN_LIBCLANG_POINTER(name) extern decltype(&::clang_##name) name;
ZOVSCAN_LIBCLANG_FUNCTIONS(ZOVSCAN_LIBCLANG_POINTER)
#undef ZOVSCAN_LIBCLANG_POINTER

// Starts loading the library on a thread of its own.
void preload();

// Waits for the library to be loaded (loading it here if preload() was not
// called); false with the reason when it cannot be, and then no pointer may
// be used.
bool load(std::string& error);

}  // namespace libclang
