#include "SimDisplayDoubles.h"

LStatus SimRecorder::Record(const std::string& operation, const std::string& args) const
{
    m_roLog.Add(m_oName + "." + operation + (args.empty() ? "" : " " + args));
    const auto found = m_oResults.find(operation);
    return found != m_oResults.end() ? found->second : LStatus_OK;
}

std::string SimRecorder::Text(const tagLVideo_VidParam& vidParam)
{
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
