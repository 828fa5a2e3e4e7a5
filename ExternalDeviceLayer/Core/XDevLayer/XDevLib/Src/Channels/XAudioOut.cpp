#include "XAudioOut.h"

XAudioOut::XAudioOut(unsigned int index) : m_uiIndex(index) {}

XAudioOut::~XAudioOut() {}
