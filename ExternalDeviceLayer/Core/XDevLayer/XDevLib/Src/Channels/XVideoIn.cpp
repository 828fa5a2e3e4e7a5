#include "XVideoIn.h"

XVideoIn::XVideoIn(unsigned int index) : m_uiIndex(index) {}

XVideoIn::~XVideoIn() {}
