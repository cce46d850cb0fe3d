// The language scanners. Each is a free function over one ScanContext, in a
// file of its own under scanners/, built from the pieces of ScannerBlocks.h
// and ScanContext.h the same way as JsonScanner.cpp:
//
//   runScanLoop(context, [&](qsizetype position) -> qsizetype {
//       // try the token rules in order; colour with context.colorToken and
//       // return the token's end, or position + 1 to skip a unit
//   });
//
// A scanner reads the mode's lists through the context (isModeKeyword,
// isModeType), the constant tables through context.tables(), and keeps its
// token state (lastOperator, pending-name flags, ...) in locals. It must not
// walk far ahead on every position: a look-ahead that may fail needs a bound
// (see the limits in ScannerBlocks.h), or a pass turns quadratic.
//
// To add a scanner: write the function in its own file and point its id at it
// in ScannerRegistry.cpp (one line).
#pragma once

class ScanContext;

void scanCpp(ScanContext& context);
void scanJavaScript(ScanContext& context); // "javascript" and "typescript"
void scanJSON(ScanContext& context, bool cson);
void scanPython(ScanContext& context);
void scanSwift(ScanContext& context);
void scanRust(ScanContext& context);
void scanPerl(ScanContext& context);
void scanHTML(ScanContext& context);
void scanJava(ScanContext& context);
void scanGo(ScanContext& context);
void scanShell(ScanContext& context);
void scanCSS(ScanContext& context);
void scanMarkdown(ScanContext& context);
void scanCSharp(ScanContext& context);
void scanKotlin(ScanContext& context);
void scanSQL(ScanContext& context);
void scanYAML(ScanContext& context);
void scanTOML(ScanContext& context);
