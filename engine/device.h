// Device and application facts. Read from the machine where possible;
// the player and tests may set every field.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace engine {

enum class RuntimePlatform {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
};
const char* RuntimePlatformName(RuntimePlatform p);

enum class ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

struct Application {
    static inline std::string dataPath, streamingAssetsPath, persistentDataPath;
    static inline std::string identifier = "com.quelmora.player";
    static inline std::string version = "1.0.0";
    static inline RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    static inline int targetFrameRate = -1;
    static inline ThreadPriority backgroundLoadingPriority = ThreadPriority::Normal;
    static inline bool isPlaying = true;
    static inline bool isEditor = false;
    static inline int internetReachability = 2;  // 0 none, 1 carrier, 2 local network
    static void Quit();

    // The system's low-memory warning. Handlers run on the main thread, in
    // the order added; the player raises it (Player::PostLowMemory).
    using LowMemoryHandler = std::function<void()>;
    static uint64_t AddLowMemoryHandler(LowMemoryHandler fn);
    static void RemoveLowMemoryHandler(uint64_t id);
    // Runs the handlers now (main thread).
    static void RaiseLowMemory();
};

struct Screen {
    static inline int width = 1280, height = 720;
    static inline float dpi = 160.0f;
    static inline int sleepTimeout = -2;  // -1 never sleep, -2 system setting
    static inline bool fullScreen = true;
    static constexpr int NeverSleep = -1;
};

// The system's copy-and-paste buffer.
struct GUIUtility {
    static inline std::string systemCopyBuffer;
};

// Texture formats the device reports as supported (by name, e.g. "ASTC_4x4").
struct SystemInfo {
    std::string deviceModel, deviceName, deviceUniqueIdentifier, deviceType = "Desktop";
    std::string operatingSystem, operatingSystemFamily = "Linux";
    std::string processorType;
    int processorCount = 1;
    int processorFrequency = 0;
    int systemMemorySize = 0;  // MB
    float batteryLevel = -1.0f;
    std::string batteryStatus = "Unknown";
    std::string graphicsDeviceName = "qel software rasteriser", graphicsDeviceType = "Null",
                graphicsDeviceVendor = "qel", graphicsDeviceVersion = "1.0";
    int graphicsDeviceID = 0, graphicsDeviceVendorID = 0, graphicsMemorySize = 0, graphicsShaderLevel = 50;
    bool graphicsMultiThreaded = false, graphicsUVStartsAtTop = false;
    int maxTextureSize = 8192, maxCubemapSize = 8192, supportedRenderTargetCount = 8;
    std::set<std::string> textureFormats = {"RGBA32", "RGB24", "ARGB32", "Alpha8", "R8"};

    // Capabilities of the graphics device and the machine, as an engine
    // reports them. Desktop defaults describe the software rasteriser: no
    // GPU compute, no sensors. Enumerations are kept as their names.
    std::string copyTextureSupport = "None";
    std::string npotSupport = "Full";
    std::string hdrDisplaySupportFlags = "None";
    std::string renderingThreadingMode = "Direct";
    static constexpr const char* unsupportedIdentifier = "n/a";
    bool supports2DArrayTextures = true, supports3DRenderTextures = false, supports3DTextures = true,
         supportsAccelerometer = false, supportsAsyncCompute = false, supportsAudio = true,
         supportsComputeShaders = false, supportsCubemapArrayTextures = false, supportsGyroscope = false,
         supportsInstancing = false, supportsLocationService = false, supportsMotionVectors = false,
         supportsRawShadowDepthSampling = false, supportsShadows = false, supportsSparseTextures = false,
         supportsVibration = false, usesReversedZBuffer = false;
    int supportsMultisampledTextures = 0, supportsTextureWrapMirrorOnce = 0;
    int constantBufferOffsetAlignment = 16;
    bool hasDynamicUniformArrayIndexingInFragmentShaders = true, hasHiddenSurfaceRemovalOnGPU = false,
         hasMipMaxLevel = true;
    int maxComputeBufferInputsCompute = 0, maxComputeBufferInputsDomain = 0,
        maxComputeBufferInputsFragment = 0, maxComputeBufferInputsGeometry = 0,
        maxComputeBufferInputsHull = 0, maxComputeBufferInputsVertex = 0;
    int maxComputeWorkGroupSize = 0, maxComputeWorkGroupSizeX = 0, maxComputeWorkGroupSizeY = 0,
        maxComputeWorkGroupSizeZ = 0;
    int supportedRandomWriteTargetCount = 0;
    bool supports32bitsIndexBuffer = true, supportsAsyncGPUReadback = false,
         supportsCompressed3DTextures = false, supportsConservativeRaster = false,
         supportsGeometryShaders = false, supportsGpuRecorder = false, supportsGraphicsFence = false,
         supportsHardwareQuadTopology = false, supportsMipStreaming = false,
         supportsMultisampleAutoResolve = false, supportsMultisampled2DArrayTextures = false,
         supportsMultiview = false, supportsRayTracing = false,
         supportsRenderTargetArrayIndexFromVertexShader = false, supportsSeparatedRenderTargetsBlend = false,
         supportsSetConstantBuffer = false, supportsStoreAndResolveAction = false,
         supportsTessellationShaders = false, usesLoadStoreActions = false;
    bool SupportsTextureFormat(const std::string& format) const { return textureFormats.count(format) > 0; }
    // Render-target formats by name (as RenderTextureFormatName gives them);
    // tests narrow the set to exercise fall-backs.
    std::set<std::string> renderTextureFormats = {"ARGB32",    "Depth",    "ARGBHalf", "RGB565",
                                                  "ARGB4444",  "ARGB1555", "Default",  "DefaultHDR",
                                                  "ARGBFloat", "R8",       "BGRA32",   "RGB111110Float"};
    bool SupportsRenderTextureFormat(const std::string& format) const {
        return renderTextureFormats.count(format) > 0;
    }
    bool supportsImageEffects = true;

    // The current facts, read from the machine on first use.
    static SystemInfo& Get();
};

}  // namespace engine
