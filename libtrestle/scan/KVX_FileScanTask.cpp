/*
 * Sets up one scan input, with its source path starting out equal to its location.
 */
#include "libtrestle/scan/KVX_FileScanTask.h"

KVX_FileScanTask::KVX_FileScanTask(const char* location, uint32_t inputType)
    : m_location(location != nullptr ? location : ""), m_source(m_location), m_inputType(inputType) {}

KVX_FileScanTask::~KVX_FileScanTask() = default;
