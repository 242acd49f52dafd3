#pragma once
// Documents the programs wrote, checked by the tools that read each format:
// xmllint, a JSON parser, a CSV reader, pdftotext, and the zip container
// with its XML parts.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "e2e/cli_tool.h"

// A shell command's exit code and what it printed (stderr too).
struct QvShellRun {
  int code = -1;
  std::string out;
};

inline QvShellRun QvShell(const std::string& command) {
  QvShellRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The document's text when it parses in its format ("html", "xml", "json",
// "csv", "pdf", "excel"; any other is read as text), else "".
inline std::string QvParsedDocument(const std::string& format, const std::string& path) {
  const std::string file = QvShellQuote(path);
  if (format == "html") return QvShell("xmllint --html --noout " + file).code == 0 ? QvReadBytes(path) : "";
  if (format == "xml") return QvShell("xmllint --noout " + file).code == 0 ? QvReadBytes(path) : "";
  if (format == "json")
    return QvShell("python3 -m json.tool " + file + " >/dev/null").code == 0 ? QvReadBytes(path) : "";
  if (format == "csv") {
    // Every row a list of fields; the rows that hold data have at least two.
    QvShellRun rows = QvShell(
        "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1], newline=\"\"))); "
        "assert max(len(x) for x in r) >= 2; print(len(r))' " +
        file);
    return rows.code == 0 ? QvReadBytes(path) : "";
  }
  if (format == "pdf") {
    QvShellRun text = QvShell("pdftotext " + file + " -");
    return text.code == 0 ? text.out : "";
  }
  if (format == "excel") {
    // The zip container tests whole, and every XML part of the workbook
    // parses; their texts together.
    if (QvShell("unzip -tq " + file).code != 0) return "";
    QvShellRun parts = QvShell(
        "python3 -c 'import sys, zipfile, xml.dom.minidom as m; z = zipfile.ZipFile(sys.argv[1]); "
        "names = [n for n in z.namelist() if n.endswith((\".xml\", \".rels\"))]; "
        "[m.parseString(z.read(n)) for n in names]; "
        "print(\"\".join(z.read(n).decode() for n in names))' " +
        file);
    return parts.code == 0 ? parts.out : "";
  }
  return QvReadBytes(path);  // text
}
