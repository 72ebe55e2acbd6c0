/*
 * Checks how AppearanceLookAndFeel paints a TextButton by drawing it onto a software canvas and
 * inspecting pixels. Each test writes an appearance document, and sometimes a picture, into a
 * temporary folder. It then builds an Appearance and a look-and-feel from them and attaches that
 * look-and-feel to one button. Corners are judged against a signed-distance model of a rounded
 * rectangle that skips the antialiased band along the edge, and colours are compared channel by
 * channel within a small tolerance. useDocument or usePlayPicture must run before any drawing,
 * because lookAndFeel stays null until then.
 */
#include "appearance/AppearanceLookAndFeel.h"
#include "support/AppearanceFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::writeStamped;

namespace
{
    // Signed distance from a point to the edge of a rounded rectangle: negative inside.
    float distanceToRoundedRect (juce::Point<float> p, juce::Rectangle<float> r, float radius)
    {
        // How far the point lies beyond the straight part of the horizontal sides. For example,
        // with a 59-wide area centred at 30 and radius 9.5 the straight half-width is 20, so x =
        // 55 gives 25 - 20 = 5.
        const auto qx = std::abs (p.x - r.getCentreX()) - (r.getWidth() * 0.5f - radius);
        const auto qy = std::abs (p.y - r.getCentreY()) - (r.getHeight() * 0.5f - radius);
        // Past both straight parts, the distance to the corner circle's centre comes from hypot;
        // inside, the larger negative component gives the nearer side. Subtracting the radius puts
        // the edge at zero, so a point on a flat side (qy = radius, qx < 0) gives 0.
        return std::hypot (juce::jmax (qx, 0.0f), juce::jmax (qy, 0.0f)) + juce::jmin (juce::jmax (qx, qy), 0.0f) - radius;
    }

    // Pixels whose every point lies on one side of the edge; the ones it crosses are antialiased.
    constexpr float clearOfTheEdge = 0.75f;

    ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        // Widening to int avoids uint8 wraparound. With tolerance 2, 0x9e against 0xa0 passes and
        // 0x9d fails.
        const auto off = [&] (juce::uint8 a, juce::uint8 b) { return std::abs (int (a) - int (b)) > tolerance; };

        // Alpha counts like any colour channel, so a faded pixel fails even when its hue matches.
        if (off (actual.getAlpha(), expected.getAlpha()) || off (actual.getRed(), expected.getRed())
            || off (actual.getGreen(), expected.getGreen()) || off (actual.getBlue(), expected.getBlue()))
            return ::testing::AssertionFailure() << actual.toString() << " is not " << expected.toString();

        return ::testing::AssertionSuccess();
    }

    // Every test gets a fresh fixture, so the button starts enabled, unparented and untied to any
    // picture.
    struct LookAndFeelTest : ::testing::Test
    {
        TempFolder folder;
        std::unique_ptr<Appearance> appearance;
        std::unique_ptr<AppearanceLookAndFeel> lookAndFeel;
        // Exists only so setButtonEnabled can disable the button through its parent.
        juce::Component disabledParent;
        juce::TextButton button { "HH" };

        // Detaches the look-and-feel in the destructor body, before any member is destroyed.
        ~LookAndFeelTest() override  { button.setLookAndFeel (nullptr); }

        // Button::setEnabled asks the desktop about the mouse, which opens a display
        // connection; a button inside a disabled parent is disabled without that.
        void setButtonEnabled (bool enabled)
        {
            // The button is already enabled in a fresh fixture, so there is nothing to undo.
            if (enabled)
                return;

            disabledParent.setEnabled (false);
            // A component counts as enabled only while all its parents are, so joining the
            // disabled parent disables the button.
            disabledParent.addChildComponent (button);
        }

        void useDocument (const juce::String& json)
        {
            writeStamped (folder.file ("appearance.json"), json);
            // Appearance reads the file when it is constructed, so the file must be written first.
            appearance = std::make_unique<Appearance> (folder.file ("appearance.json"));
            lookAndFeel = std::make_unique<AppearanceLookAndFeel> (*appearance);
            // The button draws through whichever look-and-feel was set last, so a second
            // useDocument call moves it to the new one.
            button.setLookAndFeel (lookAndFeel.get());
        }

        /** The document with a picture for the "play" button; the button is tied to it. */
        void usePlayPicture (const juce::Image& picture, const juce::String& moreJson = {})
        {
            // Written before the document, because the pictures are loaded when the Appearance is
            // built.
            writeStamped (folder.file ("play.png"), testing_support::encodePicture (picture));
            // moreJson is inserted before the closing brace, so it must begin with a comma.
            useDocument (R"({"images": {"buttons": {"play": "play.png"}})" + moreJson + "}");
            // ASSERT only leaves this helper, not the calling test, if the picture failed to load.
            ASSERT_TRUE (appearance->image ("button.play").isValid());
            // The property value "play" ties the button to the document's "button.play" picture.
            button.getProperties().set (AppearanceLookAndFeel::appearanceKeyProperty, "play");
        }

        // The canvas is larger than the button, so drawing outside it would show.
        juce::Image drawBackground (int width, int height, juce::Colour colour, bool highlighted = false, bool down = false)
        {
            button.setBounds (0, 0, width, height);
            // Cleared to transparent, with four spare columns and rows beyond the button, so any
            // paint past its bounds counts as visible.
            juce::Image canvas (juce::Image::ARGB, width + 4, height + 4, true, juce::SoftwareImageType());
            juce::Graphics g (canvas);
            lookAndFeel->drawButtonBackground (g, button, colour, highlighted, down);
            return canvas;
        }

        juce::Image drawText()
        {
            // A 300 x 80 canvas exactly the size of the button, painted neither highlighted nor
            // down.
            button.setBounds (0, 0, 300, 80);
            juce::Image canvas (juce::Image::ARGB, 300, 80, true, juce::SoftwareImageType());
            juce::Graphics g (canvas);
            lookAndFeel->drawButtonText (g, button, false, false);
            return canvas;
        }
    };

    // Counts every pixel with any alpha at all, so even faint antialiasing is counted.
    int visiblePixels (const juce::Image& image)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return count;
    }

    // Ties keep the first pixel found, because the comparison is strict. An empty canvas yields
    // transparent black.
    juce::Colour strongestPixel (const juce::Image& image)
    {
        juce::Colour strongest (0x00000000);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                    strongest = image.getPixelAt (x, y);

        return strongest;
    }

    /** Every pixel clear of the rounded edge is either the fill or empty. */
    void expectRoundedShape (const juce::Image& canvas, juce::Rectangle<float> area, float radius,
                             const std::function<bool (int, int, juce::Colour)>& insideOk)
    {
        // Stops after five failures so that a wrong shape does not flood the output.
        int failures = 0;

        for (int y = 0; y < canvas.getHeight() && failures < 5; ++y)
        {
            for (int x = 0; x < canvas.getWidth() && failures < 5; ++x)
            {
                // Measured at the pixel centre. Half a pixel diagonal is about 0.707, so beyond
                // 0.75 the whole pixel lies on one side of the edge.
                const auto d = distanceToRoundedRect ({ x + 0.5f, y + 0.5f }, area, radius);
                const auto pixel = canvas.getPixelAt (x, y);

                // Pixels within 0.75 of the edge are checked by neither branch. The comma
                // expression bumps the failure count while streaming an empty string.
                if (d > clearOfTheEdge && pixel.getAlpha() != 0)
                    ADD_FAILURE() << "outside at " << x << "," << y << ": " << pixel.toString() << (++failures, "");
                else if (d < -clearOfTheEdge && ! insideOk (x, y, pixel))
                    ADD_FAILURE() << "inside at " << x << "," << y << ": " << pixel.toString() << (++failures, "");
            }
        }
    }
}

//==============================================================================
struct CornerCase
{
    int width, height;
    int radiusSetting;
    // The radius that should appear after the setting is capped.
    float expectedRadius;
};

class ButtonCorners : public LookAndFeelTest, public ::testing::WithParamInterface<CornerCase> {};

TEST_P (ButtonCorners, FollowTheRadiusCappedAtHalfTheFilledHeight)
{
    const auto [width, height, radiusSetting, expectedRadius] = GetParam();
    useDocument (R"({"buttons": {"radius": )" + juce::String (radiusSetting) + "}}");

    const juce::Colour fill (0xff3080d0);
    const auto canvas = drawBackground (width, height, fill);
    // The filled area is inset by half a pixel on every side, so a 20-high button has a 19-high
    // fill and a cap of 9.5.
    const juce::Rectangle<float> area (0.5f, 0.5f, float (width - 1), float (height - 1));

    expectRoundedShape (canvas, area, expectedRadius, [&] (int, int, juce::Colour c) { return near (c, fill); });
}

// A setting of 30 on a 20-high button is capped to 9.5, while 5 and 0 pass unchanged. On a 30 x 41
// button the fill is 29 x 40, so 12 stays under both halves.
INSTANTIATE_TEST_SUITE_P (Cases, ButtonCorners, ::testing::Values (
    CornerCase { 60, 20, 30, 9.5f },
    CornerCase { 60, 20, 5, 5.0f },
    CornerCase { 60, 20, 0, 0.0f },
    CornerCase { 30, 41, 12, 12.0f }));

//==============================================================================
struct ThinCase
{
    int height;
    // Whether a picture is tied to the button, which uses the picture drawing path.
    bool withPicture;
};

class ThinButtons : public LookAndFeelTest, public ::testing::WithParamInterface<ThinCase> {};

TEST_P (ThinButtons, DrawNothingVisible)
{
    if (GetParam().withPicture)
        usePlayPicture (testing_support::solidImage (8, 8, juce::Colours::red));
    else
        useDocument ("{}");

    // Zero and one pixel high must show nothing, even highlighted and down and even with a
    // picture.
    EXPECT_EQ (visiblePixels (drawBackground (40, GetParam().height, juce::Colours::white, true, true)), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, ThinButtons, ::testing::Values (
    ThinCase { 0, false }, ThinCase { 1, false }, ThinCase { 1, true }));

//==============================================================================
struct StateCase
{
    bool enabled, highlighted, down;
    // The expected colour as 0xAARRGGBB.
    juce::uint32 expected;
};

class ButtonStates : public LookAndFeelTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P (ButtonStates, ShadeTheBackground)
{
    useDocument ("{}");
    setButtonEnabled (GetParam().enabled);

    const auto canvas = drawBackground (40, 20, juce::Colour (0xff9060c0), GetParam().highlighted, GetParam().down);
    // The centre of a 40 x 20 button is far from its corners. Worked for 0x9060c0: down gives
    // 144/1.2 = 120, 96/1.2 = 80 and 192/1.2 = 160, that is 7850a0; highlighted gives 255 -
    // 111/1.15 ≈ 158, that is 0x9e. Down wins over highlighted, and disabled alpha is 255 x 0.4 =
    // 102 = 0x66.
    EXPECT_TRUE (near (canvas.getPixelAt (20, 10), juce::Colour (GetParam().expected)));
}

// Down: each channel / 1.2; highlighted: 255 - (255 - c) / 1.15; disabled: alpha x 0.4.
INSTANTIATE_TEST_SUITE_P (Cases, ButtonStates, ::testing::Values (
    StateCase { true, false, false, 0xff9060c0 },
    StateCase { true, true, false, 0xff9e74c8 },
    StateCase { true, false, true, 0xff7850a0 },
    StateCase { true, true, true, 0xff7850a0 },
    StateCase { false, false, false, 0x669060c0 },
    StateCase { false, true, false, 0x669e74c8 }));

class PictureStates : public LookAndFeelTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P (PictureStates, DimWhenDisabledAndLightenWhenPressedOrHovered)
{
    usePlayPicture (testing_support::solidImage (8, 8, juce::Colours::red));
    setButtonEnabled (GetParam().enabled);

    // A see-through background, so the pixel is the picture and its overlay alone.
    const auto canvas = drawBackground (40, 20, juce::Colours::transparentBlack, GetParam().highlighted, GetParam().down);
    // A white overlay over red at 0.16 gives green and blue of 255 x 0.16 ≈ 41 = 0x29, and at 0.08
    // about 20 = 0x14. Down wins over hovered.
    EXPECT_TRUE (near (canvas.getPixelAt (20, 10), juce::Colour (GetParam().expected)));
}

// Overlays: white at 0.16 when down, 0.08 when hovered; a disabled picture at 40 %.
INSTANTIATE_TEST_SUITE_P (Cases, PictureStates, ::testing::Values (
    StateCase { true, false, false, 0xffff0000 },
    StateCase { true, true, false, 0xffff1414 },
    StateCase { true, false, true, 0xffff2929 },
    StateCase { true, true, true, 0xffff2929 },
    StateCase { false, false, false, 0x66ff0000 }));

// The 10 x 40 picture fills a 90 x 30 button, stretched in both directions rather than cropped,
// and is clipped to the rounded corners.
TEST_F (LookAndFeelTest, APictureIsStretchedAndKeptInsideTheCorners)
{
    // Four regions of a tall picture: red and green above row 10, blue and yellow below.
    juce::Image picture (juce::Image::RGB, 10, 40, false, juce::SoftwareImageType());
    // Rectangles are x, y, width, height, so the upper regions cover rows 0 to 9 and the lower
    // ones rows 10 to 39.
    picture.clear ({ 0, 0, 5, 10 }, juce::Colours::red);
    picture.clear ({ 5, 0, 5, 10 }, juce::Colours::lime);
    picture.clear ({ 0, 10, 5, 30 }, juce::Colours::blue);
    picture.clear ({ 5, 10, 5, 30 }, juce::Colours::yellow);
    // The picture is RGB and so opaque, and every inside pixel must be nearly fully opaque.
    usePlayPicture (picture, R"(, "buttons": {"radius": 12})");

    const auto canvas = drawBackground (90, 30, juce::Colours::transparentBlack);

    expectRoundedShape (canvas, { 0.5f, 0.5f, 89.0f, 29.0f }, 12.0f,
                        [] (int, int, juce::Colour c) { return c.getAlpha() >= 250; });

    // The whole picture is shown, its top quarter in the top quarter of the button.
    EXPECT_TRUE (near (canvas.getPixelAt (20, 3), juce::Colours::red));
    EXPECT_TRUE (near (canvas.getPixelAt (70, 3), juce::Colours::lime));
    EXPECT_TRUE (near (canvas.getPixelAt (20, 20), juce::Colours::blue));
    EXPECT_TRUE (near (canvas.getPixelAt (70, 20), juce::Colours::yellow));
    // At mid-height the left and right sides are straight, so pixels two or three columns from the
    // edge show that the picture reaches both sides.
    EXPECT_TRUE (near (canvas.getPixelAt (2, 15), juce::Colours::blue));
    EXPECT_TRUE (near (canvas.getPixelAt (87, 15), juce::Colours::yellow));
}

//==============================================================================
enum class Picture { none, loaded, failed };

struct TextCase
{
    const char* name;
    bool hideText;
    Picture picture;
    bool enabled, toggledOn;
    // 102 is 255 x 0.4, the alpha expected for disabled text.
    int expectedAlpha;   // 0: nothing drawn
};

class ButtonText : public LookAndFeelTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P (ButtonText, UsesTheOffColourAndHidesOnlyBehindAPicture)
{
    const auto& param = GetParam();
    const juce::String hide = param.hideText ? "true" : "false";
    // The settings carry no braces of their own, so they can follow either the picture JSON or the
    // optional images entry.
    const juce::String settings = R"("fonts": {"buttonSize": 40}, "buttons": {"hideTextWhenImagePresent": )" + hide + "}";

    if (param.picture == Picture::loaded)
    {
        usePlayPicture (testing_support::solidImage (4, 4, juce::Colours::red), ", " + settings);
    }
    else
    {
        // Names a file that is never written, so the "play" picture fails to load.
        const juce::String images = param.picture == Picture::failed ? R"("images": {"buttons": {"play": "gone.png"}}, )" : "";
        useDocument ("{" + images + settings + "}");
        // The button is tied to "play" even when the document has no such picture.
        button.getProperties().set (AppearanceLookAndFeel::appearanceKeyProperty, "play");
    }

    const juce::Colour off (0xff20c040);
    button.setColour (juce::TextButton::textColourOffId, off);
    // The on colour is distinct so that a toggled-on button drawn with it would fail the check
    // against the off colour.
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffc02020));
    button.setClickingTogglesState (true);
    button.setToggleState (param.toggledOn, juce::dontSendNotification);
    setButtonEnabled (param.enabled);

    const auto canvas = drawText();

    if (param.expectedAlpha == 0)
    {
        EXPECT_EQ (visiblePixels (canvas), 0);
        return;
    }

    // The most opaque pixel stands for the glyph colour; the on colour is never expected, even
    // when toggled on.
    EXPECT_TRUE (near (strongestPixel (canvas), off.withAlpha (juce::uint8 (param.expectedAlpha))));
}

// The name generator turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P (Cases, ButtonText, ::testing::Values (
    TextCase { "Plain", false, Picture::none, true, false, 255 },
    TextCase { "HiddenBehindItsPicture", true, Picture::loaded, true, false, 0 },
    TextCase { "ShownWhenThePictureFailed", true, Picture::failed, true, false, 255 },
    TextCase { "ShownOverAPictureWhenAsked", false, Picture::loaded, true, false, 255 },
    TextCase { "Disabled", false, Picture::none, false, false, 102 },
    TextCase { "ToggledOn", false, Picture::none, true, true, 255 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (LookAndFeelTest, TextStaysInsideTheInsetArea)
{
    useDocument (R"({"fonts": {"buttonSize": 60}})");
    // Far too wide for one line at size 60 in a 300 x 80 button, so the text must be fitted or cut
    // inside the margins.
    button.setButtonText ("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW WWWWWWWWWWWWWWWWWWWWWWWWW WWWWWWWWWWWWWWWWW");
    const auto canvas = drawText();

    for (int y = 0; y < canvas.getHeight(); ++y)
    {
        for (int x = 0; x < canvas.getWidth(); ++x)
        {
            // A four-pixel band at the left and right and a one-pixel band at the top and bottom
            // must stay empty.
            if (x < 4 || x >= 296 || y < 1 || y >= 79)
            {
                ASSERT_EQ (canvas.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
            }
        }
    }

    // Guards against passing by drawing nothing at all.
    EXPECT_GT (visiblePixels (canvas), 0);
}
