// The true-peak detector's interpolation over a stretch, written once for
// every width of lanes. No include guard: TruePeakDetector.cpp includes this
// file once for its baseline and AVX2 copies and once more inside the
// AVX-512F region (see VMKD_WIDE_LANES_BEGIN), each time in a namespace of its
// own that names `Widest`, the widest lanes of that copy. Every copy does the
// same operations in the same order for each frame, so all give the same
// bits; a frame gives the same bits in a group of lanes and on its own.

// Partial sum j of a 24-tap kernel for each of Kernels kernels (kernel q at
// kernels + q * kernelLength), against the kernelLength samples from
// window[0], oldest first: products j, j + 8 and j + 16, in that order. The
// window's samples are loaded once for all the kernels.
template <int Kernels, typename V>
VMKD_INLINE void partialSumsOfKernels(const float* kernels, const float* window, int j, V* partial) noexcept
{
    V early, late;
    load(early, window + j);
    load(late, window + j + 8);
    for (int q = 0; q < Kernels; ++q)
        partial[q] = early * kernels[q * kernelLength + j] + late * kernels[q * kernelLength + j + 8];
    for (int g = 16; g < kernelLength; g += 8)
    {
        V more;
        load(more, window + j + g);
        for (int q = 0; q < Kernels; ++q)
            partial[q] = partial[q] + more * kernels[q * kernelLength + j + g];
    }
}

// Kernels kernels against the same window, several frames at once: each
// kernel's eight partial sums added pairwise, sum j + 4 into sum j, then
// j + 2 into j, then sum 1 into sum 0. The sums are made in the order those
// additions take them, so that only a few per kernel are alive at once: the
// dot products are bound by their loads, and one load of the window serves
// every kernel.
template <int Kernels, typename V>
VMKD_INLINE void dotKernelsLanes(const float* kernels, const float* window, V* out) noexcept
{
    static_assert(kernelLength % 8 == 0, "the kernel splits into groups of eight");
    V x[Kernels], y[Kernels], even[Kernels], odd[Kernels];
    partialSumsOfKernels<Kernels>(kernels, window, 0, x);
    partialSumsOfKernels<Kernels>(kernels, window, 4, y);
    for (int q = 0; q < Kernels; ++q)
        even[q] = x[q] + y[q];
    partialSumsOfKernels<Kernels>(kernels, window, 2, x);
    partialSumsOfKernels<Kernels>(kernels, window, 6, y);
    for (int q = 0; q < Kernels; ++q)
        even[q] = even[q] + (x[q] + y[q]);
    partialSumsOfKernels<Kernels>(kernels, window, 1, x);
    partialSumsOfKernels<Kernels>(kernels, window, 5, y);
    for (int q = 0; q < Kernels; ++q)
        odd[q] = x[q] + y[q];
    partialSumsOfKernels<Kernels>(kernels, window, 3, x);
    partialSumsOfKernels<Kernels>(kernels, window, 7, y);
    for (int q = 0; q < Kernels; ++q)
        out[q] = even[q] + (odd[q] + (x[q] + y[q]));
}

// The same sum for one frame on its own, the taps across the lanes: lanes
// 0..3 of `low` and `high` are partial sums 0..3 and 4..7, and the pairwise
// additions follow in the same order.
VMKD_INLINE float dotKernelOneFrame(const float* kernel, const float* window) noexcept
{
#if VMKD_SSE2
    FourTaps w[kernelLength / 4], k[kernelLength / 4];
    for (int q = 0; q < kernelLength / 4; ++q)
    {
        load(w[q], window + 4 * q);
        load(k[q], kernel + 4 * q);
    }
    FourTaps low = w[0] * k[0] + w[2] * k[2];  // partial sums 0..3
    FourTaps high = w[1] * k[1] + w[3] * k[3]; // partial sums 4..7
    for (int q = 4; q < kernelLength / 4; q += 2)
    {
        low = low + w[q] * k[q];
        high = high + w[q + 1] * k[q + 1];
    }
    const FourTaps pairs = low + high;               // sum j + 4 into sum j
    return (pairs[0] + pairs[2]) + (pairs[1] + pairs[3]);
#else
    float y;
    dotKernelsLanes<1>(kernel, window, &y);
    return y;
#endif
}

// Partial sum j of Kernels delivery-meter kernels of Length taps (kernel q at
// kernels + q * Length) against the Length samples from window[0]: products
// j, j + 4, j + 8, ..., in that order.
template <int Length, int Kernels, typename V>
VMKD_INLINE void partialSumsOfMeterKernels(const float* kernels, const float* window, int j, V* partial) noexcept
{
    V x;
    load(x, window + j);
    for (int q = 0; q < Kernels; ++q)
        partial[q] = x * kernels[q * Length + j];
    for (int g = 4; g < Length; g += 4)
    {
        load(x, window + j + g);
        for (int q = 0; q < Kernels; ++q)
            partial[q] = partial[q] + x * kernels[q * Length + j + g];
    }
}

// Kernels delivery-meter kernels against the same window, several frames at
// once: each kernel's four partial sums, sum 2 into sum 0 and sum 3 into sum
// 1, then sum 1 into sum 0.
template <int Length, int Kernels, typename V>
VMKD_INLINE void dotMeterKernelsLanes(const float* kernels, const float* window, V* out) noexcept
{
    static_assert(Length % 4 == 0, "the kernel splits into groups of four");
    V x[Kernels], y[Kernels], even[Kernels];
    partialSumsOfMeterKernels<Length, Kernels>(kernels, window, 0, x);
    partialSumsOfMeterKernels<Length, Kernels>(kernels, window, 2, y);
    for (int q = 0; q < Kernels; ++q)
        even[q] = x[q] + y[q];
    partialSumsOfMeterKernels<Length, Kernels>(kernels, window, 1, x);
    partialSumsOfMeterKernels<Length, Kernels>(kernels, window, 3, y);
    for (int q = 0; q < Kernels; ++q)
        out[q] = even[q] + (x[q] + y[q]);
}

// The same sum for one frame, the taps across the lanes: lane j of `sums`
// is partial sum j, and the additions follow in the same order.
template <int Length>
VMKD_INLINE float dotMeterKernelOneFrame(const float* kernel, const float* window) noexcept
{
#if VMKD_SSE2
    FourTaps w, k;
    load(w, window);
    load(k, kernel);
    FourTaps sums = w * k;
    for (int g = 4; g < Length; g += 4)
    {
        load(w, window + g);
        load(k, kernel + g);
        sums = sums + w * k;
    }
    return (sums[0] + sums[2]) + (sums[1] + sums[3]);
#else
    float y;
    dotMeterKernelsLanes<Length, 1>(kernel, window, &y);
    return y;
#endif
}

// The crest of the signal near the middle of three points of the grid, evenly
// spaced, earliest first. Where the middle one is the largest of the three
// (all taken with its sign) it is the amplitude of the sinusoid through the
// three: with c the middle value, s = 2c - a - b and e = b - a,
// A^2 = c^2 (1 + q), q = e^2 / (s (4c - s)), exact for a sinusoid of any
// frequency and phase where the grid has at least four points a cycle
// (s <= 2c); a crest between two points of a coarse grid reads its height,
// not that of the nearer point. Elsewhere it is the middle point itself.
// q is at most 1 there, and sqrt(1 + q) is taken as its series to the cube,
// which reads at most 0.002 dB high at a 2x grid's q of 0.25 and never low.
template <typename V>
VMKD_INLINE void raiseToCrest(V& largest, const V& early, const V& middle, const V& late) noexcept
{
    V c, a, b;
    magnitudeOf(c, middle);
    orientedTo(a, middle, early);
    orientedTo(b, middle, late);
    const V below = c - a;
    const V above = c - b;
    const V s = below + above;
    const V e = below - above;
    const V q = (e * e) / (s * ((c + c) + (c + c) - s));
    const V root = 1.0f + q * (0.5f - q * (0.125f - q * 0.0625f));
    using Mask = typename LaneMaskOf<V>::type;
    const auto crest = static_cast<Mask>((below >= 0.0f) & (above >= 0.0f) & (s > 0.0f) & (s <= c + c));
    V estimate;
    selectWhere(estimate, crest, c * root, c);
    raisePeak(largest, estimate);
}

template <typename V>
inline constexpr int laneCountOf = static_cast<int>(sizeof(V) / sizeof(float));

// Rows 0..Kernels-1 at k = 0..count-1, row q at rows + q * stride: kernel q
// against the kernelLength samples from window[k], every kernel in one pass
// over the window. The three never overlap; said so, the compiler no longer
// reloads (and spills) every tap after each group's stores.
template <int Kernels, typename V>
VMKD_INLINE void interpolateRowGroups(const float* __restrict kernels, const float* __restrict window, int& k, int count,
                                      float* __restrict rows, size_t stride) noexcept
{
    for (; k + laneCountOf<V> <= count; k += laneCountOf<V>)
    {
        V y[Kernels];
        dotKernelsLanes<Kernels>(kernels, window + k, y);
        for (int q = 0; q < Kernels; ++q)
            store(rows + q * stride + static_cast<size_t>(k), y[q]);
    }
}

template <int Kernels>
VMKD_INLINE void interpolateRows(const float* kernels, const float* window, int count, float* rows, size_t stride) noexcept
{
    int k = 0;
#if VMKD_SSE2
    interpolateRowGroups<Kernels, Widest>(kernels, window, k, count, rows, stride);
    if constexpr (laneCountOf<Widest> > frameLaneCount)
        interpolateRowGroups<Kernels, FrameLanes>(kernels, window, k, count, rows, stride);
#endif
    for (; k < count; ++k)
        for (int q = 0; q < Kernels; ++q)
            rows[q * stride + static_cast<size_t>(k)] = dotKernelOneFrame(kernels + q * kernelLength, window + k);
}

// The delivery meter's points for frame i, as it reads them: a kernel of
// Length taps for each point between two samples (3 at its 4x, 1 at 2x), the
// q-th for the point (q + 1) / factor of a sample after the sample 12 behind
// the newest, each on the Length samples around it (frame i's window less
// (24 - Length) / 2 at either end), and no crest fit between them.
template <int Length, typename V>
VMKD_INLINE void raiseToMeterPoints(const float* window, int i, const float* kernels, V& largest) noexcept
{
    constexpr int kernelCount = (deliveryMeterDesignTaps - 1) / Length - 1; // its factor less one
    const float* span = window + 1 + i + (kernelLength - Length) / 2;
    V y[kernelCount];
    if constexpr (std::is_same_v<V, float>)
        for (int q = 0; q < kernelCount; ++q)
            y[q] = dotMeterKernelOneFrame<Length>(kernels + q * Length, span);
    else
        dotMeterKernelsLanes<Length, kernelCount>(kernels, span, y);
    for (int q = 0; q < kernelCount; ++q)
        raisePeak(largest, y[q]);
}

// The crests of frames i.. and the delivery meter's points: grid[g] + i is
// point g of frame i's grid, earliest first, and the crest is taken at each
// of the points 1..factor.
template <int MeterLength, typename V>
VMKD_INLINE void raiseFrames(const float* const* grid, int factor, const float* window, int i,
                             const Interpolators& with, float* peak) noexcept
{
    V largest, early, middle, late;
    load(largest, peak + i);
    load(early, grid[0] + i);
    load(middle, grid[1] + i);
    for (int g = 1; g <= factor; ++g)
    {
        load(late, grid[g + 1] + i);
        raiseToCrest(largest, early, middle, late);
        early = middle;
        middle = late;
    }
    if constexpr (MeterLength > 0)
        raiseToMeterPoints<MeterLength>(window, i, with.meterKernels, largest);
    store(peak + i, largest);
}

template <int MeterLength, typename V>
VMKD_INLINE void raiseFrameGroups(const float* const* grid, int factor, const float* window, int& i, int n,
                                  const Interpolators& with, float* peak) noexcept
{
    for (; i + laneCountOf<V> <= n; i += laneCountOf<V>)
        raiseFrames<MeterLength, V>(grid, factor, window, i, with, peak);
}

// peak[i] = max(peak[i], every crest the grid finds for frame i). Frame i's
// kernelLength samples start at window[i + 1], the newest last; kernels
// holds factor - 1 kernels, the q-th for the point q / factor of a sample
// after the sample 12 behind the newest. Each frame reads the grid from
// 12 + 1/factor samples behind its newest to 11 behind (the first point is
// the last kernel's point of the frame before) and takes the crest at each
// of the factor points from 12 to 11 + 1/factor behind, so every point of
// the grid is a middle once. The points are interpolated first, a row per
// kernel over the stretch, so that each is computed once (the last kernel's
// point of a frame is also the first of the next) and the crest fits then
// run over the rows frame group after frame group, free of the dot
// products' chains. Factor 0: the factor read at run time. MeterLength 0: no
// delivery-meter points.
template <int Factor, int MeterLength>
VMKD_INLINE void raiseAllFrames(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    const int factor = Factor > 0 ? Factor : with.factor;
    // Row q holds kernel q against window + k for k = 0..n: frame i's point
    // q is row q at i + 1, and its first point the last row at i.
    const auto stride = static_cast<size_t>(with.pointStride);
    if constexpr (Factor > 0)
        interpolateRows<Factor - 1>(with.kernels, window, n + 1, with.points, stride);
    else
        for (int q = 0; q < factor - 1; ++q)
            interpolateRows<1>(with.kernels + q * kernelLength, window, n + 1,
                               with.points + static_cast<size_t>(q) * stride, stride);
    const float* grid[maxFactor + 2];
    grid[0] = with.points + static_cast<size_t>(factor - 2) * stride;
    grid[1] = window + kernelLength / 2;
    for (int g = 2; g <= factor; ++g)
        grid[g] = with.points + static_cast<size_t>(g - 2) * stride + 1;
    grid[factor + 1] = window + kernelLength / 2 + 1;

    int i = 0;
#if VMKD_SSE2
    raiseFrameGroups<MeterLength, Widest>(grid, factor, window, i, n, with, peak);
    if constexpr (laneCountOf<Widest> > frameLaneCount)
        raiseFrameGroups<MeterLength, FrameLanes>(grid, factor, window, i, n, with, peak);
#endif
    for (; i < n; ++i)
        raiseFrames<MeterLength, float>(grid, factor, window, i, with, peak);
}

// The forms for the modes the limiter has (2x; 4x with the delivery meter at
// 4x or 2x) with their factors fixed, and one for any other factor. Only 4x
// reads the delivery meter's points, so every other form goes without them.
VMKD_INLINE void raiseToInterpolatedPeaks(const float* window, int n, const Interpolators& with, float* peak) noexcept
{
    if (with.factor == 2)
        raiseAllFrames<2, 0>(window, n, with, peak);
    else if (with.factor == 4 && with.meterLength == 12)
        raiseAllFrames<4, 12>(window, n, with, peak);
    else if (with.factor == 4 && with.meterLength == 24)
        raiseAllFrames<4, 24>(window, n, with, peak);
    else
        raiseAllFrames<0, 0>(window, n, with, peak);
}
