#pragma once
// A table laid over the pages of a PDF document: its id and margins here;
// columns, rows and cell drawing are the PDF engine's.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/KVX_List.h"
#include "libqvcore/model/KVX_Object.h"

class KVX_PdfDocument;
struct tagKVX_PDF_TABLE_DATA;

class KVX_PdfTable : public KVX_Object {
 public:
  // The table draws into document (not owned) under title.
  KVX_PdfTable(KVX_PdfDocument* document, const char* title, int showTitle);
  ~KVX_PdfTable() override;
  // Cell records belong to the engine and are freed once; no copies.
  KVX_PdfTable(const KVX_PdfTable&) = delete;
  KVX_PdfTable& operator=(const KVX_PdfTable&) = delete;

  int IsValid() const { return m_valid; }

  uint32_t GetTableId() const { return m_tableId; }
  void SetTableId(uint32_t id) { m_tableId = id; }
  uint32_t GetMarginTop() const { return m_marginTop; }
  uint32_t GetMarginBottom() const { return m_marginBottom; }
  KVX_PdfDocument* GetDocument() const { return m_document; }
  const char* GetTitle() const { return m_title; }

 protected:
  int m_valid = 0;
  KVX_PdfDocument* m_document = nullptr;
  uint32_t m_tableId = 0;
  int m_showTitle = 0;
  uint32_t m_columnCount = 0;
  uint32_t m_rowCount = 0;
  uint32_t m_cellIndex = 0;
  uint32_t m_headerHeight = 0;
  uint32_t m_rowHeight = 0;
  uint32_t m_tableWidth = 0;
  uint32_t m_positionY = 0;
  uint32_t m_marginTop = 36;
  uint32_t m_marginBottom = 36;
  uint32_t m_marginLeft = 36;
  uint32_t m_marginRight = 36;
  char m_title[KVX_PATH_SIZE] = {};
  uint64_t m_engineHandle = 0;
  KVX_List<uint32_t> m_columnWidths;
  KVX_List<tagKVX_PDF_TABLE_DATA*> m_cells;
  uint32_t m_headerOpen = 0;
  uint32_t m_rowOpen = 0;
  uint32_t m_closed = 0;
};
