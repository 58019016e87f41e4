# An exception handler registered for SafeSEH (x86): the object says it was
# built for SafeSEH (@feat.00 bit 0) and lists the handler in .sxdata.
	.def	@feat.00; .scl 3; .type 0; .endef
	.globl	@feat.00
	.set	@feat.00, 1
	.text
	.def	_handler; .scl 2; .type 32; .endef
	.globl	_handler
_handler:
	xorl	%eax, %eax
	retl
	.safeseh	_handler
