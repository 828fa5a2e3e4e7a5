/*
 * Stands in for video and audio encoders so that a test can see which calls were made and choose
 * how they end. The doubles turn a call's arguments into text and hand it to Record, which adds a
 * line to the shared log and looks up the status scripted for that operation. Construction makes
 * each double its own video or audio interface and fills its lists of supported signal types and
 * formats.
 */
#include "SimDisplayDoubles.h"

#include <cstdio>

LStatus SimRecorder::Record(const std::string& operation, const std::string& args) const
{
    // The call is logged whatever its outcome. Name "Enc", operation "EnableAudio" and arguments
    // "1 0x20" give the line "Enc.EnableAudio 1 0x20".
    m_roLog.Add(m_oName + "." + operation + (args.empty() ? "" : " " + args));
    const auto found = m_oResults.find(operation);
    // An operation without a scripted result succeeds.
    return found != m_oResults.end() ? found->second : LStatus_OK;
}

std::string SimRecorder::Text(const tagLVideo_VidParam& vidParam)
{
    // An active size of 1920 by 1080 with the interlaced flag gives "1920x1080i".
    return std::to_string(vidParam.uiHActive) + "x" + std::to_string(vidParam.uiVActive) +
           ((vidParam.uiFlags & LVideo_VidParamFlag_INTERLACED) ? "i" : "");
}

std::string SimRecorder::Text(const tagLRECT32& rect)
{
    return std::to_string(rect.iLeft) + "," + std::to_string(rect.iTop) + "," + std::to_string(rect.iRight) + "," +
           std::to_string(rect.iBottom);
}

std::string SimRecorder::Text(const XBuffer& buffer)
{
    return "buffer " + std::to_string(buffer.m_uiId) + " " + std::to_string(buffer.m_uiWidth) + "x" +
           std::to_string(buffer.m_uiHeight);
}

SimEncoderDouble::SimEncoderDouble(SimCallLog& log, const std::string& name, const std::vector<uint32_t>& signalTypes,
                                   const std::vector<uint32_t>& pixelFormats, XI2c* ddcBus)
    : SimRecorder(log, name)
{
    m_poVideoInterface = this;
    for (uint32_t type : signalTypes)
        AddSupportedSignalType(static_cast<LVideo_SignalType>(type));
    for (uint32_t format : pixelFormats)
        AddSupportedPixelFormat(static_cast<tagLPixelFormat>(format));
    if (ddcBus != nullptr)
        SetDdcBus(ddcBus);
}

namespace
{
std::string Hex(uint32_t value)
{
    // The longest result, 0xFFFFFFFF, takes ten characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}
} // namespace

SimAudioEncoderDouble::SimAudioEncoderDouble(SimCallLog& log, const std::string& name,
                                             const std::vector<uint32_t>& signalTypes,
                                             const std::vector<uint32_t>& formats, unsigned int clockHz)
    : SimRecorder(log, name), m_uiClockHz(clockHz)
{
    m_poAudioInterface = this;
    for (uint32_t type : signalTypes)
        AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(type));
    for (uint32_t format : formats)
        AddSupportedAudioFormat(static_cast<LAudioFormat>(format));
}

LStatus SimAudioEncoderDouble::ValidateAudio(LAudio_SignalType type, LAudioFormat format) const
{
    return Record("ValidateAudio", std::to_string(type) + " " + Hex(format));
}

LStatus SimAudioEncoderDouble::EnableAudio(LAudio_SignalType type, LAudioFormat format)
{
    return Record("EnableAudio", std::to_string(type) + " " + Hex(format));
}

// Leaves no log entry. An index at or past the end reports LStatus_NO_MORE_DATA and leaves format
// untouched.
LStatus SimAudioEncoderDouble::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    if (index >= static_cast<unsigned int>(m_aeSupportedAudioFormats.GetCount()))
        return LStatus_NO_MORE_DATA;
    format = m_aeSupportedAudioFormats[static_cast<int>(index)];
    return LStatus_OK;
}

LStatus SimAudioEncoderDouble::GetClockFreq(LAudioFormat format, unsigned int& frequencyHz)
{
    // Set before the scripted status is looked up, so the caller gets the frequency even from a
    // call scripted to fail.
    frequencyHz = m_uiClockHz;
    return Record("GetClockFreq", Hex(format));
}
