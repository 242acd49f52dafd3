#pragma once
// A table laid over the pages of a PDF document, row by row as the rows are
// closed (so a table of any length takes little memory). Column widths are
// in points; a width of 0 takes the room the others leave, and columns wider
// than the page together are scaled down. Cell text wraps inside its column
// and a row is as tall as its tallest cell. A row that does not fit starts a
// new page, which repeats the header row.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_PdfDocument;
class KVX_PdfPage;

class KVX_PdfTable : public KVX_Object {
 public:
  // The table draws into document (not owned) under title; showTitle 1
  // draws the title as the table's caption.
  KVX_PdfTable(KVX_PdfDocument* document, const char* title, int showTitle);
  ~KVX_PdfTable() override;
  KVX_PdfTable(const KVX_PdfTable&) = delete;
  KVX_PdfTable& operator=(const KVX_PdfTable&) = delete;

  int IsValid() const { return m_valid; }

  uint32_t GetTableId() const { return m_tableId; }
  void SetTableId(uint32_t id) { m_tableId = id; }
  uint32_t GetMarginTop() const { return m_marginTop; }
  uint32_t GetMarginBottom() const { return m_marginBottom; }
  KVX_PdfDocument* GetDocument() const { return m_document; }
  const char* GetTitle() const { return m_title; }

  // Header row of at least height points: columns between OpenHeader and
  // CloseHeader, which places the caption and the header row.
  int OpenHeader(uint32_t height);
  int AddColumn(uint32_t width, const char* title);
  int CloseHeader();
  // One row: a cell per column in order; missing cells stay empty.
  int OpenRow();
  int AddDataText(const char* text);
  // printf-style; give texts from outside through AddDataText.
  int AddDataString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A bar width points wide filled to percent, with the percent beside it.
  int AddDataProgress(uint32_t width, double percent);
  // A mark: 3 green, 4 yellow, 5 red.
  int AddDataStatus(uint32_t status);
  int CloseRow();
  // Ends the table (a table without a header gets none). 1 unless drawing failed.
  int Close();

 protected:
  struct Column {
    uint32_t requested;
    double width;
    std::string title;
  };
  struct Cell {
    int kind;  // 0 text, 1 progress, 2 status
    std::string text;
    double percent;
    uint32_t value;  // bar width or status
  };

  void LayOutColumns(double contentWidth);
  double HeaderHeight(KVX_PdfPage* page);
  void DrawHeader(KVX_PdfPage* page);
  int AddCell(Cell cell);

  int m_valid = 0;
  KVX_PdfDocument* m_document = nullptr;
  uint32_t m_tableId = 0;
  int m_showTitle = 0;
  uint32_t m_headerHeight = 18;
  uint32_t m_marginTop = 6;
  uint32_t m_marginBottom = 14;
  char m_title[KVX_PATH_SIZE] = {};
  std::vector<Column> m_columns;
  std::vector<Cell> m_cells;
  uint32_t m_rowCount = 0;
  int m_headerOpen = 0;
  int m_headerDone = 0;
  int m_rowOpen = 0;
  int m_closed = 0;
  int m_failed = 0;
};
