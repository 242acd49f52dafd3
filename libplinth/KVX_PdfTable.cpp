/*
 * Prepares a table's starting state: it counts as valid exactly when it was given a document.
 */
#include "libplinth/KVX_PdfTable.h"

#include "libplinth/KVX_Text.h"

KVX_PdfTable::KVX_PdfTable(KVX_PdfDocument* document, const char* title, int showTitle)
    : m_document(document), m_showTitle(showTitle) {
  KVX_StrnCpy(m_title, title, sizeof(m_title));
  m_valid = document != nullptr ? 1 : 0;
}

KVX_PdfTable::~KVX_PdfTable() = default;
