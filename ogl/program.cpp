/*
 * Turns a pair of GLSL sources into a linked program through the ARB shader-object calls.
 * oglProgramFromStrings first confirms that GLEW loaded the entry points, then compiles each
 * shader and hands both to an oglProgramObject, which links and owns them. Compile and link
 * results both pass through checkOp, which ends the process on failure, so callers have no error
 * value to test. A current GL context with glewInit already run is needed.
 */
#include "ogl/program.h"

#include <cstdio>
#include <cstring>

#include "ogl/util.h"

oglShaderObject::oglShaderObject(int target_) : target(target_) {
	progName = glCreateShaderObjectARB(target_);
}

oglShaderObject::~oglShaderObject() { glDeleteObjectARB(progName); }

void oglShaderObject::set(const char *programText) {
	glShaderSourceARB(progName, 1, &programText, NULL);
	glCompileShaderARB(progName);
	// The source itself is passed as the location, so a failed compile prints the whole shader
	// text ahead of the log.
	checkOp(progName, GL_OBJECT_COMPILE_STATUS_ARB, programText);
	oglCheck(programText);
}

void checkOp(GLhandleARB obj, int what, const char *where) {
	int compiled = 0;
	glGetObjectParameterivARB(obj, what, &compiled);
	if (compiled) return;
	std::printf("Compile error on program: %s\n", where);
	// abort() flushes nothing: without this the line is lost whenever stdout
	// is a pipe or a file.
	std::fflush(stdout);
	int len = 0;
	char log[1000];
	// Starts as an empty string so that oglExit still gets valid text if the GL writes no log; a
	// log longer than 999 characters is cut to fit.
	log[0] = 0;
	glGetInfoLogARB(obj, 1000, &len, log);
	oglExit("compilation of GLSL code:", log);
}

oglProgramObject::oglProgramObject(oglShaderObject *v, oglShaderObject *f) {
	vert = v;
	frag = f;
	prog = glCreateProgramObjectARB();
	oglCheck("before attach");
	glAttachObjectARB(prog, vert->get());
	glAttachObjectARB(prog, frag->get());
	glLinkProgramARB(prog);
	checkOp(prog, GL_OBJECT_LINK_STATUS_ARB, "link");
	oglCheck("link");
}

oglProgramObject::~oglProgramObject() {
	// When the program is not in use, deleting it first detaches its shaders, so the wrappers
	// below free them at once instead of leaving them flagged while still attached.
	glDeleteObjectARB(prog);
	if (vert) delete vert;
	if (frag) delete frag;
}

const char *oglMissingEntryPoint(const char *extension) {
	struct EntryPoint {
		const char *name;
		const char *extension;
		bool present;
	};
	// Read at each call: GLEW fills the pointers in glewInit.
	const EntryPoint entries[] = {
		{"glCreateShaderObjectARB", "GL_ARB_shader_objects", glCreateShaderObjectARB != nullptr},
		{"glShaderSourceARB", "GL_ARB_shader_objects", glShaderSourceARB != nullptr},
		{"glCompileShaderARB", "GL_ARB_shader_objects", glCompileShaderARB != nullptr},
		{"glCreateProgramObjectARB", "GL_ARB_shader_objects", glCreateProgramObjectARB != nullptr},
		{"glAttachObjectARB", "GL_ARB_shader_objects", glAttachObjectARB != nullptr},
		{"glLinkProgramARB", "GL_ARB_shader_objects", glLinkProgramARB != nullptr},
		{"glGetObjectParameterivARB", "GL_ARB_shader_objects", glGetObjectParameterivARB != nullptr},
		{"glGetInfoLogARB", "GL_ARB_shader_objects", glGetInfoLogARB != nullptr},
		{"glUseProgramObjectARB", "GL_ARB_shader_objects", glUseProgramObjectARB != nullptr},
		{"glGetUniformLocationARB", "GL_ARB_shader_objects", glGetUniformLocationARB != nullptr},
		{"glUniform1iARB", "GL_ARB_shader_objects", glUniform1iARB != nullptr},
		{"glUniform4fvARB", "GL_ARB_shader_objects", glUniform4fvARB != nullptr},
		{"glUniformMatrix4fvARB", "GL_ARB_shader_objects", glUniformMatrix4fvARB != nullptr},
		{"glDeleteObjectARB", "GL_ARB_shader_objects", glDeleteObjectARB != nullptr},
		{"glActiveTextureARB", "GL_ARB_multitexture", glActiveTextureARB != nullptr},
	};
	// Table order decides which missing name is reported. A null extension matches every row,
	// while "GL_ARB_multitexture" can only yield glActiveTextureARB.
	for (const EntryPoint &e : entries)
		if (!e.present && (!extension || std::strcmp(extension, e.extension) == 0)) return e.name;
	return nullptr;
}

// Calling a pointer GLEW left null would crash without a word.
static void requireShaderEntryPoints() {
	// Set only after a successful check, since oglExit does not return; later programs then skip
	// the table.
	static bool checked = false;
	if (checked) return;
	if (const char *missing = oglMissingEntryPoint("GL_ARB_shader_objects")) {
		char why[160];
		std::snprintf(why, sizeof why, "GL_ARB_shader_objects is not available (%s is missing)", missing);
		oglExit("oglProgramFromStrings", why);
	}
	checked = true;
}

oglProgramObject *oglProgramFromStrings(const char *vertex_glsl, const char *frag_glsl) {
	requireShaderEntryPoints();
	oglShaderObject *vert = new oglShaderObject(GL_VERTEX_SHADER_ARB);
	oglShaderObject *frag = new oglShaderObject(GL_FRAGMENT_SHADER_ARB);
	vert->set(vertex_glsl);
	frag->set(frag_glsl);
	return new oglProgramObject(vert, frag);
}
