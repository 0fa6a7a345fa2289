/* The image file dialog's resources, written once for both builds: its strings and its child
   template. image_dialog.rc gives them to the resource compiler for the Windows modules; the
   headless build lays out the same resources from these lists (image_dialog_resources.cpp).
   The resource compiler's preprocessor reads this file too: only #define lines and comments. */
#ifndef KORVEL_IMAGE_DIALOG_RESOURCES_H
#define KORVEL_IMAGE_DIALOG_RESOURCES_H

#define IMAGE_DIALOG_TEMPLATE_ID 100

/* identifier, text */
#define IMAGE_DIALOG_STRINGS(X)         \
    X(100, "Image files")               \
    X(101, "Animation files")           \
    X(102, "Graphic files")             \
    X(103, "All files (*.*)|*.*||")     \
    X(104, "%s files (")                \
    X(105, "Unknown format")

/* WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_SETFONT */
#define IMAGE_DIALOG_STYLE 0x54000040
#define IMAGE_DIALOG_WIDTH 280
#define IMAGE_DIALOG_HEIGHT 226
#define IMAGE_DIALOG_FONT_SIZE 8
#define IMAGE_DIALOG_FONT "MS Sans Serif"

/* text, identifier, class, style (WS_CHILD is always added), visible, x, y, width, height in
   dialog units. Styles: 0x02 SS_RIGHT, 0x00 SS_LEFT, 0x08 SS_GRAYFRAME, 0x12 SS_ETCHEDFRAME,
   0x07 BS_GROUPBOX. 1119 is stc32, where the common dialog puts its own controls. */
#define IMAGE_DIALOG_CONTROLS(X)                                      \
    X("", 1119, "STATIC", 0x08, 0, 0, 0, 280, 153)                    \
    X("Type :", -1, "STATIC", 0x02, 1, 15, 167, 41, 8)                \
    X("Width :", -1, "STATIC", 0x02, 1, 15, 177, 41, 8)               \
    X("Depth :", -1, "STATIC", 0x02, 1, 15, 197, 41, 8)               \
    X("Height :", -1, "STATIC", 0x02, 1, 15, 187, 41, 8)              \
    X("...", 100, "STATIC", 0x00, 1, 63, 167, 111, 8)                 \
    X("...", 101, "STATIC", 0x00, 1, 63, 177, 111, 8)                 \
    X("...", 102, "STATIC", 0x00, 1, 63, 187, 111, 8)                 \
    X("...", 103, "STATIC", 0x00, 1, 63, 198, 111, 8)                 \
    X("", 104, "STATIC", 0x12, 1, 193, 159, 80, 60)                   \
    X("Information", -1, "BUTTON", 0x07, 1, 7, 155, 177, 64)          \
    X("# frames :", 105, "STATIC", 0x02, 0, 15, 207, 41, 8)           \
    X("...", 106, "STATIC", 0x00, 0, 63, 208, 111, 8)

#endif
