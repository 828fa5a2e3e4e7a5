#include "XAudioIn.h"

XAudioIn::XAudioIn(unsigned int index) : m_uiIndex(index) {}

XAudioIn::~XAudioIn() {}
