/*
 * Builds GLSL programs from source strings and checks both how failures end the process and what
 * the shaders see of the uniforms set from C++. The fatal tests run the failing build in a child
 * process and match its messages, taking the driver-specific part from logs fetched here through
 * plain ARB calls. The uniform tests follow one path: build, begin, set, draw a quad into an
 * offscreen target, end, and read the centre pixel, whose colour reveals the uniform's value.
 * Setters come after begin because the ARB uniform calls act on the program in use.
 */
#include "ogl/program.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "ogl/util.h"
#include "tests/support/ogl_support.h"
#include "tests/support/gl_fixture.h"

namespace {

// No matrix is applied, so vertices must already be in clip space.
const char *passThroughVS = "void main() { gl_Position = gl_Vertex; }\n";

// The driver's own log for a source, fetched without the code under test.
std::string compileLog(GLenum kind, const char *src) {
	// The log is fetched at run time because its wording differs between drivers. It is cut at 999
	// characters plus the terminator, and the zeroed array leaves an empty string when the driver
	// writes nothing.
	GLhandleARB sh = glCreateShaderObjectARB(kind);
	glShaderSourceARB(sh, 1, &src, NULL);
	glCompileShaderARB(sh);
	char log[1000] = {0};
	GLsizei len = 0;
	glGetInfoLogARB(sh, 1000, &len, log);
	glDeleteObjectARB(sh);
	return log;
}

// Both sources must compile, or the log would report more than the link step. Deleting the program
// first detaches the shaders, so the two deletes after it can really free them.
std::string linkLog(const char *vs, const char *fs) {
	GLhandleARB v = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB),
				f = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
	glShaderSourceARB(v, 1, &vs, NULL);
	glCompileShaderARB(v);
	glShaderSourceARB(f, 1, &fs, NULL);
	glCompileShaderARB(f);
	GLhandleARB p = glCreateProgramObjectARB();
	glAttachObjectARB(p, v);
	glAttachObjectARB(p, f);
	glLinkProgramARB(p);
	char log[1000] = {0};
	GLsizei len = 0;
	glGetInfoLogARB(p, 1000, &len, log);
	glDeleteObjectARB(p);
	glDeleteObjectARB(v);
	glDeleteObjectARB(f);
	return log;
}

class ProgramTest : public GLTest {
protected:
	// The base class goes first because creating the target and clearing it need a current GL
	// context. Clearing alpha to 0 as well means a pixel that nothing drew cannot pass for an
	// opaque colour.
	void SetUp() override {
		GLTest::SetUp();
		target.reset(new ogltest::OffscreenTarget(256));
		glClearColor(0, 0, 0, 0);
		glClear(GL_COLOR_BUFFER_BIT);
	}
	void TearDown() override {
		glUseProgramObjectARB(0);
		target.reset();
	}

	// Draws the full-viewport quad with prog and returns the centre pixel.
	static std::array<float, 4> drawWith(oglProgramObject &prog) {
		// The caller must already have called begin and set the uniforms, because the quad is
		// drawn with whatever program is in use. The program is ended before the pixel is read, so
		// each draw needs a new begin.
		oglDrawScreenQuad();
		prog.end();
		return gltest::readPixel(128, 128);
	}
	static void expectColour(std::array<float, 4> got, std::array<float, 4> want) {
		// The tolerance is one step of an 8-bit channel, which absorbs the rounding of values such
		// as 0.1 that have no exact byte.
		for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], want[i], 1.0 / 255) << "channel " << i;
	}

	std::unique_ptr<ogltest::OffscreenTarget> target;  // with alpha, which the window lacks
};

// ---- fatal paths

TEST_F(ProgramTest, CompileFailurePrintsSourceAndLogThenAborts) {
	// The missing semicolon after vec4(1.0) is what makes this source fail to compile.
	const char *badFS = "void main() {\n  gl_FragColor = vec4(1.0)\n}\n";
	const std::string log = compileLog(GL_FRAGMENT_SHADER_ARB, badFS);
	// An empty log would leave the expected text without the driver's part, so the test stops here
	// rather than pass on less.
	ASSERT_FALSE(log.empty());
	// gtest matches only the child's stderr, hence the call to stdoutToStderr before the build.
	EXPECT_EXIT(
		{
			ogltest::stdoutToStderr();
			oglProgramFromStrings(passThroughVS, badFS);
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines(std::string("Compile error on program: ") + badFS + "\n" +
							"FATAL OpenGL Error in compilation of GLSL code:: " + log));
}

TEST_F(ProgramTest, LinkFailurePrintsLinkAndLogThenAborts) {
	// Both compile; the vertex shader calls a function that nothing defines.
	const char *vs = "vec4 nowhere();\nvoid main() { gl_Position = nowhere(); }\n";
	const char *fs = "void main() { gl_FragColor = vec4(1.0); }\n";
	const std::string log = linkLog(vs, fs);
	ASSERT_FALSE(log.empty());
	EXPECT_EXIT(
		{
			ogltest::stdoutToStderr();
			oglProgramFromStrings(vs, fs);
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines(
			"Compile error on program: link\nFATAL OpenGL Error in compilation of GLSL code:: " + log));
}

TEST_F(ProgramTest, GLErrorPendingBeforeAttachIsFatal) {
	const char *fs = "void main() { gl_FragColor = vec4(1.0); }\n";
	// glEnable with an unknown enumerant leaves an error pending until something calls glGetError.
	// It is raised after both shaders are set, so the check before attaching is the one expected
	// to find it.
	EXPECT_EXIT(
		{
			oglShaderObject *v = new oglShaderObject(GL_VERTEX_SHADER_ARB);
			oglShaderObject *f = new oglShaderObject(GL_FRAGMENT_SHADER_ARB);
			v->set(passThroughVS);
			f->set(fs);
			glEnable(0xFFFF);
			new oglProgramObject(v, f);
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in before attach: invalid enumerant"));
}

// Without the ARB entry points the first program build names what is missing
// instead of calling through a null pointer.
TEST_F(ProgramTest, MissingShaderEntryPointIsNamed) {
	// GLEW keeps each entry point in a global pointer. Clearing one inside the child leaves the
	// parent's pointer intact, so the second block below is missing only the function it clears
	// itself.
	EXPECT_EXIT(
		{
			__glewUniform4fvARB = nullptr;
			oglProgramFromStrings(passThroughVS, "void main() { gl_FragColor = vec4(1.0); }\n");
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in oglProgramFromStrings: "
							"GL_ARB_shader_objects is not available (glUniform4fvARB is missing)"));
	EXPECT_EXIT(
		{
			__glewCreateShaderObjectARB = nullptr;
			oglProgramFromStrings(passThroughVS, "void main() { gl_FragColor = vec4(1.0); }\n");
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in oglProgramFromStrings: "
							"GL_ARB_shader_objects is not available (glCreateShaderObjectARB is missing)"));
}

// ---- uniforms as GLSL sees them

TEST_F(ProgramTest, Mat4MemberIsGLSLColumn) {
	// All sixteen entries differ by at least 0.05, far more than the tolerance, so a transposed
	// upload would show. They stay within 0 to 1 because the target would clamp anything else.
	const mat4 m(vec4(0.1f, 0.2f, 0.3f, 0.4f), vec4(0.5f, 0.6f, 0.7f, 0.8f), vec4(0.9f, 1.0f, 0.0f, 0.15f),
				 vec4(0.25f, 0.35f, 0.45f, 0.55f));
	for (int col = 0; col < 4; col++) {
		SCOPED_TRACE(col);
		const std::string fs =
			"uniform mat4 m;\nvoid main() { gl_FragColor = m[" + std::to_string(col) + "]; }\n";
		std::unique_ptr<oglProgramObject> prog(oglProgramFromStrings(passThroughVS, fs.c_str()));
		prog->begin();
		prog->set("m", m);
		const vec4 &want = m[col];
		expectColour(drawWith(*prog), {want.x, want.y, want.z, want.w});
	}
}

TEST_F(ProgramTest, VectorSetterUploadsFourFloatsPerVector) {
	std::unique_ptr<oglProgramObject> one(
		oglProgramFromStrings(passThroughVS, "uniform vec4 c;\nvoid main() { gl_FragColor = c; }\n"));
	const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
	one->begin();
	one->set("c", colour, 1);
	expectColour(drawWith(*one), {0.25f, 0.5f, 0.75f, 1.0f});

	// Multiplying c[0] and c[1] by zero names them without changing the colour, which comes from
	// c[2] alone. The count passed is in vectors, so 3 must carry all twelve floats; a shorter
	// upload would miss the last four.
	std::unique_ptr<oglProgramObject> three(oglProgramFromStrings(
		passThroughVS,
		"uniform vec4 c[3];\nvoid main() { gl_FragColor = c[0] * 0.0 + c[1] * 0.0 + c[2]; }\n"));
	const float colours[12] = {0.9f, 0.9f, 0.9f, 0.9f, 0.8f, 0.8f, 0.8f, 0.8f, 0.1f, 0.2f, 0.3f, 0.4f};
	three->begin();
	three->set("c", colours, 3);
	expectColour(drawWith(*three), {0.1f, 0.2f, 0.3f, 0.4f});
}

TEST_F(ProgramTest, IntSetterSelectsTheSamplerUnit) {
	const GLubyte red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
	// Each texture is created while its unit is active and stays bound there. Unit 0 comes last so
	// that it is the active one afterwards.
	glActiveTextureARB(GL_TEXTURE1_ARB);
	oglTexture onUnit1(green, 1, 1, oglTexture_nearest, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, GL_CLAMP_TO_EDGE,
					   GL_TEXTURE_2D);
	glActiveTextureARB(GL_TEXTURE0_ARB);
	oglTexture onUnit0(red, 1, 1, oglTexture_nearest, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, GL_CLAMP_TO_EDGE,
					   GL_TEXTURE_2D);
	std::unique_ptr<oglProgramObject> prog(oglProgramFromStrings(
		passThroughVS, "uniform sampler2D t;\nvoid main() { gl_FragColor = texture2D(t, vec2(0.5)); }\n"));
	// Unit 1 is tried first because a sampler uniform starts at 0 after linking, so unit 0 alone
	// would pass even if the setter did nothing. Going back to 0 then shows that a later set
	// replaces an earlier one.
	for (int unit : {1, 0}) {
		SCOPED_TRACE(unit);
		prog->begin();
		prog->set("t", unit);
		expectColour(drawWith(*prog),
					 unit ? std::array<float, 4>{0, 1, 0, 1} : std::array<float, 4>{1, 0, 0, 1});
	}
}

// Names the program lacks, or that the compiler dropped as unused, change
// nothing and print nothing.
TEST_F(ProgramTest, SettersForUnknownNamesAreSilent) {
	std::unique_ptr<oglProgramObject> prog(oglProgramFromStrings(
		passThroughVS, "uniform vec4 c;\nuniform vec4 unused;\nvoid main() { gl_FragColor = c; }\n"));
	// The ignored setters get all ones, so a value that wrongly reached c would turn the pixel
	// white.
	const float colour[4] = {0.5f, 0.25f, 0.0f, 1.0f}, other[4] = {1, 1, 1, 1};
	const mat4 identity(1.0);
	prog->begin();
	prog->set("c", colour, 1);
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	prog->set("nonexistent", other, 1);
	prog->set("unused", other, 1);
	prog->set("nonexistent", 3);
	prog->set("nonexistent", identity);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	expectColour(drawWith(*prog), {0.5f, 0.25f, 0.0f, 1.0f});
}

TEST_F(ProgramTest, EndLeavesNoProgramInUse) {
	const char *fs = "void main() { gl_FragColor = vec4(1.0); }\n";
	std::unique_ptr<oglProgramObject> a(oglProgramFromStrings(passThroughVS, fs)),
		b(oglProgramFromStrings(passThroughVS, fs));
	// The second begin replaces the first without an end between them, and end then goes to no
	// program at all instead of back to a.
	a->begin();
	b->begin();
	EXPECT_EQ(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), b->prog);
	b->end();
	EXPECT_EQ(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), GLhandleARB(0));
}

}  // namespace
