// The IOC command table and its dispatch: which receive handler serves each
// command id of a received frame. IocMgr::Init makes the one table at each
// library load, every object family registering its commands in a fixed
// order; IocMgr::CleanUp frees it at the unload.
//
//   IocMgr::Init();                        // the library load
//   IocInBuffer in(IocBuffer::eInitAttach, request, requestSize, session);
//   IocOutBuffer out(IocBuffer::eInitNew, reply, replySize);
//   IocMgr::IoReceive(in, out);            // the handler of the request's id
//
// The table is built before any frame can arrive and only read afterwards:
// dispatch takes no lock. Init and CleanUp run alone (load and unload).
#pragma once

#include <atomic>
#include <cstdint>

#include "CMMap.h"
#include "IocBuffers.h"
#include "LIoReceive.h"
#include "LStatus.h"

// Every command id, one block per object family, named by the function it
// reaches; the gaps are functions without a command.
enum IocCommandId : uint32_t
{
    eIocBufferBase = 0x200,
    eIocLBuffer_Create = 512,
    eIocLBuffer_UnRef = 517,
    eIocLBuffer_BeginAccess = 524,
    eIocLBuffer_EndAccess = 525,
    eIocLBuffer_GetAttributes = 528,
    eIocLBuffer_GetPlaneInfo = 530,
    eIocLBuffer_BeginAccessForUm = 571,
    eIocLBuffer_EndAccessForUm = 572,
    eIocLBuffer_GetAperture = 573,
    eIocLBuffer_BeginAccessAperture = 574,
    eIocLXBuffer_Create = 575,
    eIocLXBuffer_Destroy = 576,
    eIocLXBuffer_AssociateExternalData = 577,
    eIocLXBuffer_RetrieveBuffer = 578,
    eIocVideoOutBase = 0x300,
    eIocLVideoOut_GetCount = 768,
    eIocLVideoOut_GetCaps = 769,
    eIocLVideoOut_GetHandle = 770,
    eIocLVideoOut_ReleaseHandle = 771,
    eIocLVideoOut_EnumSignalType = 772,
    eIocLVideoOut_GetDefaultSignalType = 773,
    eIocLVideoOut_GetSignalType = 774,
    eIocLVideoOut_GetOptimalVideoParameters = 775,
    eIocLVideoOut_EnumVideoParameters = 776,
    eIocLVideoOut_ValidateVideoParameters = 777,
    eIocLVideoOut_GetVideoParameters = 778,
    eIocLVideoOut_Enable = 779,
    eIocLVideoOut_Disable = 780,
    eIocLVideoOut_SetPowerState = 781,
    eIocLVideoOut_GetPowerState = 782,
    eIocLVideoOut_SetBufferOrigin = 783,
    eIocLVideoOut_GetBufferOrigin = 784,
    eIocLVideoOut_SetActiveRegion = 785,
    eIocLVideoOut_GetActiveRegion = 786,
    eIocLVideoOut_SetBorderColor = 787,
    eIocLVideoOut_GetBorderColor = 788,
    eIocLVideoOut_GetGammaRampInfo = 789,
    eIocLVideoOut_WaitForVerticalBlank = 792,
    eIocLVideoOut_WaitForFieldStart = 793,
    eIocLVideoOut_GetCounters = 794,
    eIocLVideoOut_GetFieldCounterLUID = 795,
    eIocLVideoOut_GetFieldScanLineNumber = 796,
    eIocLVideoOut_SetBuffer = 797,
    eIocLVideoOut_SetBufferDelay = 800,
    eIocLVideoOut_SetDesiredNextFieldTickReference = 801,
    eIocLVideoOut_EnableOverlayWithColorKey = 803,
    eIocLVideoOut_EnableOverlayWithPixelAlphaBlending = 804,
    eIocLVideoOut_EnableOverlayWithConstantBlendingFactor = 805,
    eIocLVideoOut_GetOverlayInfo = 806,
    eIocLVideoOut_SetOverlayConstantBlendingFactor = 807,
    eIocLVideoOut_DisableOverlay = 808,
    eIocLVideoOut_SetOverlayRegions = 809,
    eIocLVideoOut_GetOverlayRegions = 810,
    eIocLVideoOut_ShowOverlay = 811,
    eIocLVideoOut_HideOverlay = 812,
    eIocLVideoOut_SetOverlayBuffer = 816,
    eIocLVideoOut_WaitForOverlayFieldStart = 819,
    eIocLVideoOut_GetOverlayCounters = 820,
    eIocLVideoOut_GetOverlayFieldCounterLUID = 821,
    eIocLVideoOut_SetCursorShape = 822,
    eIocLVideoOut_SetCursorPosition = 823,
    eIocLVideoOut_GetCursorPosition = 824,
    eIocLVideoOut_ShowCursor = 825,
    eIocLVideoOut_HideCursor = 826,
    eIocLVideoOut_GetCursorVisibility = 827,
    eIocLVideoOut_WaitForEvent = 828,
    eIocLVideoOut_EnablePassthrough = 829,
    eIocLVideoOut_DisablePassthrough = 830,
    eIocLVideoOut_GetDescription = 831,
    eIocLVideoOut_GetBufferAttributes = 832,
    eIocLVideoOut_EnumPixelFormat = 833,
    eIocVideoInBase = 0x400,
    eIocLVideoIn_GetCount = 1024,
    eIocLVideoIn_GetHandle = 1025,
    eIocLVideoIn_ReleaseHandle = 1026,
    eIocLVideoIn_EnumSignalType = 1027,
    eIocLVideoIn_GetDefaultSignalType = 1028,
    eIocLVideoIn_SetSignalType = 1029,
    eIocLVideoIn_GetSignalType = 1030,
    eIocLVideoIn_DetectSource = 1031,
    eIocLVideoIn_GetDetectedVideoParameters = 1032,
    eIocLVideoIn_EnumSupportedPixelFormat = 1033,
    eIocLVideoIn_CreateBuffers = 1034,
    eIocLVideoIn_DestroyBuffers = 1035,
    eIocLVideoIn_GetBufferAttributes = 1036,
    eIocLVideoIn_StartCapture = 1037,
    eIocLVideoIn_StopCapture = 1038,
    eIocLVideoIn_GetNextBuffer = 1039,
    eIocLVideoIn_ReleaseBuffer = 1040,
    eIocLVideoIn_DiscardReadyBuffers = 1043,
    eIocLVideoIn_GetCaptureState = 1044,
    eIocLVideoIn_WaitForFieldStart = 1045,
    eIocLVideoIn_GetLastFieldCounter = 1046,
    eIocLVideoIn_GetFieldCounterLUID = 1047,
    eIocLVideoIn_WaitForEvent = 1048,
    eIocLVideoIn_GetControlInfo = 1049,
    eIocLVideoIn_GetControlValues = 1050,
    eIocLVideoIn_SetControlValues = 1051,
    eIocLVideoIn_GetAviInfoFrameHeader = 1052,
    eIocLVideoIn_GetAviInfoFrameRawData = 1053,
    eIocLVideoIn_GetDescription = 1054,
    eIocLVideoIn_SetVideoParametersOverride = 1055,
    eIocLVideoIn_GetVideoParametersOverride = 1056,
    eIocBoardBase = 0x500,
    eIocLBoard_Initialize = 1280,
    eIocLBoard_GetBoardInformation = 1281,
    eIocLBoard_GetConnectorCount = 1282,
    eIocLBoard_GetConnectorInfo = 1283,
    eIocLBoard_DetectAllMonitors = 1284,
    eIocLBoard_DetectMonitor = 1285,
    eIocLBoard_GetMonitorInfo = 1286,
    eIocLBoard_GetEdidSize = 1287,
    eIocLBoard_GetEdid = 1288,
    eIocLBoard_SetEdidOverride = 1289,
    eIocLBoard_DeleteEdidOverride = 1290,
    eIocLBoard_GetEdidOverrideSize = 1291,
    eIocLBoard_GetEdidOverride = 1292,
    eIocLBoard_GetHotPlugState = 1293,
    eIocLBoard_CreateHotPlugEventQueue = 1294,
    eIocLBoard_WaitForHotPlugEvent = 1295,
    eIocLBoard_DestroyHotPlugEventQueue = 1296,
    eIocLBoard_GetTickReferenceFrequency = 1297,
    eIocLBoard_GetTickReferenceCounter = 1298,
    eIocLBoard_SetTickReferenceCounter = 1299,
    eIocLBoard_DdcReadData = 1300,
    eIocLBoard_DdcWriteData = 1301,
    eIocLBoard_GetI2cBusCount = 1302,
    eIocLBoard_GetI2cBusName = 1303,
    eIocLBoard_OpenI2c = 1304,
    eIocLBoard_CloseI2c = 1305,
    eIocLBoard_ReadI2c = 1306,
    eIocLBoard_WriteI2c = 1307,
    eIocLBoard_GetSclState = 1309,
    eIocLBoard_SetSclState = 1310,
    eIocLBoard_GetSdaState = 1311,
    eIocLBoard_SetSdaState = 1312,
    eIocLBoard_GetIoCount = 1313,
    eIocLBoard_GetIoName = 1314,
    eIocLBoard_OpenIo = 1315,
    eIocLBoard_CloseIo = 1316,
    eIocLBoard_GetIoState = 1317,
    eIocLBoard_SetIoState = 1318,
    eIocLBoard_RegRead = 1320,
    eIocLBoard_RegWrite = 1321,
    eIocLBoard_CustomCall = 1322,
    eIocLBoard_GetFpgaCount = 1323,
    eIocLBoard_GetFpgaInfo = 1324,
    eIocAudioInBase = 0x800,
    eIocLAudioIn_GetCount = 2048,
    eIocLAudioIn_GetHandle = 2049,
    eIocLAudioIn_ReleaseHandle = 2050,
    eIocLAudioIn_EnumSignalType = 2051,
    eIocLAudioIn_GetDefaultSignalType = 2052,
    eIocLAudioIn_SetSignalType = 2053,
    eIocLAudioIn_GetSignalType = 2054,
    eIocLAudioIn_DetectSource = 2055,
    eIocLAudioIn_GetDetectedAudioParameters = 2056,
    eIocLAudioIn_EnumSupportedAudioFormat = 2057,
    eIocLAudioIn_CreateBuffers = 2058,
    eIocLAudioIn_DestroyBuffers = 2059,
    eIocLAudioIn_GetBufferAttributes = 2060,
    eIocLAudioIn_StartCapture = 2061,
    eIocLAudioIn_StartCaptureOnVideo = 2062,
    eIocLAudioIn_StopCapture = 2063,
    eIocLAudioIn_GetNextBuffer = 2064,
    eIocLAudioIn_ReleaseBuffer = 2065,
    eIocLAudioIn_DiscardReadyBuffers = 2068,
    eIocLAudioIn_GetCaptureState = 2069,
    eIocLAudioIn_WaitForBufferChange = 2070,
    eIocLAudioIn_GetLastBufferCounter = 2071,
    eIocLAudioIn_GetCounterLUID = 2072,
    eIocLAudioIn_WaitForEvent = 2073,
    eIocLAudioIn_GetControlInfo = 2074,
    eIocLAudioIn_GetControlValues = 2075,
    eIocLAudioIn_SetControlValues = 2076,
    eIocLAudioIn_SetGainLevel = 2077,
    eIocLAudioIn_GetGainLevel = 2078,
    eIocLAudioIn_GetAudioInfoFrameHeader = 2079,
    eIocLAudioIn_GetAudioInfoFrameRawData = 2080,
    eIocAudioOutBase = 0x900,
    eIocLAudioOut_GetCount = 2304,
    eIocLAudioOut_GetHandle = 2305,
    eIocLAudioOut_ReleaseHandle = 2306,
    eIocLAudioOut_EnumSignalType = 2307,
    eIocLAudioOut_GetDefaultSignalType = 2308,
    eIocLAudioOut_SetSignalType = 2309,
    eIocLAudioOut_GetSignalType = 2310,
    eIocLAudioOut_EnumSupportedAudioFormat = 2311,
    eIocLAudioOut_SetBufferAttributes = 2312,
    eIocLAudioOut_GetBufferAttributes = 2313,
    eIocLAudioOut_StartPlayback = 2314,
    eIocLAudioOut_StartPlaybackOnVideo = 2315,
    eIocLAudioOut_StopPlayback = 2316,
    eIocLAudioOut_SetBuffer = 2319,
    eIocLAudioOut_GetPlaybackState = 2321,
    eIocLAudioOut_WaitForBufferChange = 2322,
    eIocLAudioOut_GetLastBufferCounter = 2323,
    eIocLAudioOut_GetCounterLUID = 2324,
    eIocLAudioOut_WaitForEvent = 2325,
    eIocLAudioOut_GetControlInfo = 2326,
    eIocLAudioOut_GetControlValues = 2327,
    eIocLAudioOut_SetControlValues = 2328,
    eIocLAudioOut_SetGainLevel = 2329,
    eIocLAudioOut_GetGainLevel = 2330,
    eIocDebugBase = 0xB00,
    eIocLDebug_ClearTraceData = 2816,
    eIocLDebug_GetTraceData = 2817,
    eIocLDebug_GetTraceBuffSize = 2818,
    eIocLDebug_GetTraceTotalSize = 2819,
    eIocLDebug_GetTraceStringTable = 2820,
    eIocLDebug_GetTraceStringTableSize = 2821,
};

class IocMgr
{
public:
    typedef void (*PFN_IocHandler)(IocInBuffer const& in, IocOutBuffer& out);
    typedef CMMap<uint32_t, PFN_IocHandler, uint32_t const&, PFN_IocHandler const&> CCommandTable;

    // Makes the manager and registers every family; true when the table
    // exists. A manager already there is kept.
    static bool Init();
    // Frees the manager and its table (and forgets every object the
    // replies handed out).
    static void CleanUp();

    // A second registration of an id replaces the first.
    void RegisterIo(uint32_t id, PFN_IocHandler handler);
    // Dispatches one request: before Init or after CleanUp, and for an
    // unknown id, a report and the reply untouched; a request that is not a
    // frame (no frame, wrong magic) silently.
    static void IoReceive(IocInBuffer const& in, IocOutBuffer& out);

    uint32_t GetCommandCount() const { return static_cast<uint32_t>(m_oCommandTable.GetCount()); }

    static IocMgr* ms_poInstance;

    // Stored by LIoRegisterLBufferAccessForUm; read at each request.
    static std::atomic<PFN_IocBeginAccessForUm> ms_pfnBeginAccessForUm;
    static std::atomic<PFN_IocEndAccessForUm> ms_pfnEndAccessForUm;

    IocMgr(const IocMgr&) = delete;
    IocMgr& operator=(const IocMgr&) = delete;

private:
    IocMgr();

    CCommandTable m_oCommandTable;
};

// The registration functions, in the order Init calls them. Families not in
// the library yet register nothing.
void AurivoxRegisterIoc(IocMgr& mgr);
void LBoardRegisterIoc(IocMgr& mgr);
void LBoardRegisterIocEx(IocMgr& mgr);
void LVideoOutRegisterIoc(IocMgr& mgr);
void LVideoOutRegisterIocEx(IocMgr& mgr);
void LVideoInRegisterIoc(IocMgr& mgr);
void LVideoInRegisterIocEx(IocMgr& mgr);
void LBufferRegisterIocEx(IocMgr& mgr);
void LAudioInRegisterIoc(IocMgr& mgr);
void LAudioInRegisterIocEx(IocMgr& mgr);
void LAudioOutRegisterIoc(IocMgr& mgr);
void LAudioOutRegisterIocEx(IocMgr& mgr);
void LXBufferRegisterIocEx(IocMgr& mgr);
void LDebugRegisterIocEx(IocMgr& mgr);

// What the registration functions of the channel families register: one
// row per command, in registration order.
struct SIocRegistration
{
    uint32_t m_uiId;
    IocMgr::PFN_IocHandler m_pfnHandler;
};
struct SIocCommandList
{
    const SIocRegistration* m_psRows;
    uint32_t m_uiCount;
};
extern const SIocCommandList g_sLVideoOutIoc;
extern const SIocCommandList g_sLVideoOutIocEx;
extern const SIocCommandList g_sLVideoInIoc;
extern const SIocCommandList g_sLVideoInIocEx;
extern const SIocCommandList g_sLAudioInIoc;
extern const SIocCommandList g_sLAudioInIocEx;
extern const SIocCommandList g_sLAudioOutIoc;
extern const SIocCommandList g_sLAudioOutIocEx;
