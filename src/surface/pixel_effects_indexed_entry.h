// The entry shared by the vector rows of effects 1 and 9 between 8-bit surfaces: included by each
// such file inside its target region, after its Rows<E, Mmx, Transparent>, with KORVEL_INDEXED_ISA
// naming its namespace (avx2, avx512). Blits without a palette to map into go to the reference.
template <bool Transparent>
void BlitWith(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h, u32 effect,
              u32 param) {
    if (w <= 0 || h <= 0 || dst->palette == nullptr || dst->palette->lookup == nullptr) {
        ref::BlitFx(dst, dx, dy, src, sx, sy, w, h, effect, param, Transparent, false);
        return;
    }
    const bool mmx = (dst->flags & DESC_FLAG_CPU_MMX) != 0;
    if (effect == 9) return mmx ? Rows<9, true, Transparent>(dst, dx, dy, src, sx, sy, w, h, param)
                                : Rows<9, false, Transparent>(dst, dx, dy, src, sx, sy, w, h, param);
    if (effect == 1) return mmx ? Rows<1, true, Transparent>(dst, dx, dy, src, sx, sy, w, h, param)
                                : Rows<1, false, Transparent>(dst, dx, dy, src, sx, sy, w, h, param);
}

}  // namespace

void KORVEL_INDEXED_ISA::Blit8(BitmapDesc* dst, i32 dx, i32 dy, BitmapDesc* src, i32 sx, i32 sy, i32 w, i32 h,
                               u32 effect, u32 param, bool transparent) {
    if (transparent)
        BlitWith<true>(dst, dx, dy, src, sx, sy, w, h, effect, param);
    else
        BlitWith<false>(dst, dx, dy, src, sx, sy, w, h, effect, param);
}
