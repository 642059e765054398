// SPDX-License-Identifier: MIT
// The console's texts in Arabic (first) and English, and the choice between them, which the browser
// remembers. The server's own words (state words, printed names) come with the data in both languages.

const STORAGE_KEY = 'origin-console-language';
const LANGUAGES = ['ar', 'en'];

const TEXTS = {
  'app.title': ['مكتب التصديق - الغرفة التجارية', 'Certification office - Chamber of Commerce'],
  'app.switch': ['English', 'العربية'],
  'app.logout': ['خروج', 'Log out'],
  'app.signedIn': ['المستخدم: {0}', 'Signed in: {0}'],
  'app.admin': ['مدير', 'admin'],
  'app.loading': ['جار التحميل...', 'Loading...'],
  'app.navigation': ['صفحات المكتب', 'The office\'s pages'],
  'nav.queue': ['الشهادات', 'Certificates'],
  'nav.dashboard': ['لوحة المتابعة', 'Dashboard'],
  'nav.exports': ['التنزيلات', 'Downloads'],
  'nav.staff': ['الموظفون', 'Officers'],
  'nav.companies': ['الشركات', 'Companies'],

  'login.title': ['تسجيل الدخول', 'Log in'],
  'login.login': ['اسم المستخدم', 'Login'],
  'login.password': ['كلمة المرور', 'Password'],
  'login.submit': ['دخول', 'Log in'],
  'login.wrong': ['اسم المستخدم أو كلمة المرور غير صحيحة', 'Wrong login or password'],
  'login.throttled': ['محاولات كثيرة؛ حاول مرة أخرى بعد {0} ثانية', 'Too many attempts; try again in {0} s'],
  'login.ended': ['انتهت الجلسة؛ سجل الدخول من جديد', 'Your session has ended; please log in again'],

  'error.forbidden': ['غير مسموح لك بهذا الإجراء', 'You are not allowed to do this'],
  'error.notFound': ['غير موجود', 'Not found'],
  'error.conflict': ['تغيرت حالة السجل في الأثناء؛ أعيد تحميله', 'It changed meanwhile; it has been reloaded'],
  'error.throttled': ['طلبات كثيرة؛ حاول بعد قليل', 'Too many requests; try again shortly'],
  'error.input': ['مدخلات غير صحيحة: {0}', 'Invalid input: {0}'],
  'error.server': ['تعذر على الخادم الإجابة ({0})', 'The server could not answer ({0})'],
  'error.network': ['تعذر الاتصال بالخادم', 'The server cannot be reached'],

  'queue.title': ['الشهادات المرسلة', 'Submitted certificates'],
  'queue.states': ['الحالة', 'State'],
  'queue.company': ['الشركة', 'Company'],
  'queue.anyCompany': ['كل الشركات', 'All companies'],
  'queue.from': ['من تاريخ', 'From'],
  'queue.to': ['إلى تاريخ', 'To'],
  'queue.invoice': ['رقم الفاتورة', 'Invoice No.'],
  'queue.number': ['رقم الإصدار', 'Issued No.'],
  'queue.importer': ['المستورد', 'Importer'],
  'queue.prefix': ['الأرقام تبدأ بالنص المكتوب', 'Numbers start with the text given'],
  'queue.mine': ['التي أدققها فقط', 'Only those I hold'],
  'queue.search': ['بحث', 'Search'],
  'queue.clear': ['مسح', 'Clear'],
  'queue.refresh': ['تحديث', 'Refresh'],
  'queue.csv': ['تنزيل النتائج (CSV)', 'Download the results (CSV)'],
  'queue.id': ['رقم الشهادة', 'Certificate No.'],
  'queue.state': ['الحالة', 'State'],
  'queue.total': ['المجموع', 'Total'],
  'queue.submitted': ['تاريخ الإرسال', 'Submitted'],
  'queue.waiting': ['مدة الانتظار', 'Waiting'],
  'queue.holder': ['لدى', 'Held by'],
  'queue.changed': ['عدّلتها الشركة منذ اطلاعك', 'Changed by the company since you opened it'],
  'queue.empty': ['لا توجد شهادات بهذه الشروط', 'No certificate matches'],
  'queue.page': ['الصفحة {0} من {1} - {2}', 'Page {0} of {1} - {2}'],
  'queue.previous': ['السابقة', 'Previous'],
  'queue.next': ['التالية', 'Next'],
  'queue.size': ['في الصفحة', 'Per page'],

  'cert.title': ['الشهادة رقم {0}', 'Certificate {0}'],
  'cert.back': ['العودة إلى القائمة', 'Back to the list'],
  'cert.company': ['الشركة', 'Company'],
  'cert.issued': ['رقم الإصدار', 'Issued No.'],
  'cert.language': ['لغة الشهادة', 'Certificate language'],
  'cert.lang0': ['عربية', 'Arabic'],
  'cert.lang1': ['إنجليزية', 'English'],
  'cert.submitted': ['تاريخ الإرسال', 'Submitted'],
  'cert.firstSubmitted': ['أول إرسال', 'First submitted'],
  'cert.decided': ['تاريخ القرار', 'Decided'],
  'cert.waiting': ['مدة الانتظار', 'Waiting'],
  'cert.heldByYou': ['أنت', 'You'],
  'cert.free': ['لم يأخذها أحد بعد', 'Nobody holds it'],
  'cert.reason': ['سبب القرار الأخير', 'Reason of the last decision'],
  'cert.why': ['السبب', 'Reason'],
  'cert.fields': ['بيانات الشهادة', 'The certificate'],
  'cert.lines': ['الأصناف', 'Goods'],
  'cert.line': ['السطر', 'Line'],
  'cert.history': ['السجل', 'History'],
  'cert.at': ['الوقت', 'Time'],
  'cert.actor': ['من', 'By'],
  'cert.address': ['العنوان', 'Address'],
  'cert.action': ['الإجراء', 'Action'],
  'cert.change': ['الحالة', 'State'],
  'cert.noActions': ['لا إجراء متاح لك الآن', 'Nothing you can do now'],
  'cert.reasonLabel': ['السبب (مطلوب)', 'Reason (required)'],
  'cert.reasonMissing': ['اكتب السبب', 'Write the reason'],
  'cert.confirm': ['تأكيد', 'Confirm'],
  'cert.cancel': ['إلغاء', 'Cancel'],
  'cert.confirmText': ['هل تريد بالتأكيد: {0}؟', 'Do you want to: {0}?'],
  'cert.done': ['تم: {0}', 'Done: {0}'],
  'cert.issuedAs': ['صدرت برقم {0}', 'Issued as {0}'],

  'action.take': ['أخذ للتدقيق', 'Take for review'],
  'action.issue': ['إصدار', 'Issue'],
  'action.return': ['إعادة للتصحيح', 'Return for correction'],
  'action.reject': ['رفض', 'Reject'],
  'action.release': ['ترك', 'Release'],
  'action.revoke': ['إلغاء الشهادة', 'Revoke'],
  'action.insert': ['إرسال', 'Sent'],
  'action.modify': ['تعديل', 'Changed'],
  'action.delete': ['حذف', 'Deleted'],
  'role.company': ['الشركة', 'company'],
  'role.officer': ['موظف', 'officer'],
  'role.admin': ['مدير', 'admin'],

  'dash.title': ['لوحة المتابعة', 'Dashboard'],
  'dash.counts': ['الشهادات حسب الحالة', 'Certificates by state'],
  'dash.longest': ['أطول انتظار', 'Longest waiting'],
  'dash.longestOf': ['الشهادة {0}، منذ {1}', 'Certificate {0}, for {1}'],
  'dash.none': ['لا شيء ينتظر', 'Nothing is waiting'],
  'dash.median': ['الوسيط من الإرسال إلى القرار ({0})', 'Median time to decision ({0})'],
  'dash.noDecisions': ['لا قرارات في آخر {0}', 'No decision in the last {0}'],

  'exports.title': ['التنزيلات', 'Downloads'],
  'exports.certificates': ['الشهادات (CSV)', 'Certificates (CSV)'],
  'exports.audit': ['سجل التدقيق (CSV)', 'Audit trail (CSV)'],
  'exports.download': ['تنزيل', 'Download'],
  'exports.anyState': ['كل الحالات', 'Every state'],

  'accounts.staffTitle': ['موظفو مكتب التصديق', 'Certification office staff'],
  'accounts.companiesTitle': ['الشركات', 'Companies'],
  'accounts.login': ['اسم المستخدم', 'Login'],
  'accounts.name': ['الاسم', 'Name'],
  'accounts.admin': ['مدير', 'Admin'],
  'accounts.active': ['فعال', 'Active'],
  'accounts.yes': ['نعم', 'yes'],
  'accounts.no': ['لا', 'no'],
  'accounts.registration': ['رقم التسجيل', 'Registration'],
  'accounts.nameAr': ['الاسم بالعربية', 'Arabic name'],
  'accounts.nameEn': ['الاسم بالإنجليزية', 'English name'],
  'accounts.password': ['كلمة المرور', 'Password'],
  'accounts.add': ['إضافة', 'Add'],
  'accounts.addStaff': ['إضافة موظف', 'Add an officer'],
  'accounts.addCompany': ['إضافة شركة', 'Add a company'],
  'accounts.deactivate': ['إيقاف', 'Deactivate'],
  'accounts.resetPassword': ['تغيير كلمة المرور', 'Reset the password'],
  'accounts.newPassword': ['كلمة المرور الجديدة', 'New password'],
  'accounts.confirmDeactivate': ['إيقاف الحساب {0}؟', 'Deactivate {0}?'],
  'accounts.added': ['تمت الإضافة', 'Added'],
  'accounts.passwordSet': ['تم تغيير كلمة المرور؛ انتهت جلسات الحساب', 'The password is set; the account\'s sessions have ended'],
  'accounts.deactivated': ['تم إيقاف الحساب', 'The account is deactivated'],
  'accounts.taken': ['رقم التسجيل أو اسم المستخدم مستعمل', 'That registration or login is in use'],
  'accounts.actions': ['إجراءات', 'Actions'],
  'accounts.emails': ['عناوين القرارات', 'Decision addresses'],
  'accounts.setEmails': ['عناوين البريد', 'E-mail addresses'],
  'accounts.emailsOfCompany': ['عناوين البريد التي تُرسل إليها قرارات الغرفة في شهادات {0} (عنوان في كل سطر)',
    'The addresses that the chamber\'s decisions on the certificates of {0} go to (one address per line)'],
  'accounts.emailsSet': ['تم حفظ عناوين البريد', 'The addresses are saved'],

  'cert.yes': ['نعم', 'Yes'],
  'cert.no': ['لا', 'No'],
};

/** Texts with a number, in each language's plural forms (Intl.PluralRules' categories; Arabic has six). */
const COUNTS = {
  'unit.day': [{ zero: '{0} يوم', one: 'يوم واحد', two: 'يومان', few: '{0} أيام', many: '{0} يوماً', other: '{0} يوم' },
    { one: '{0} d', other: '{0} d' }],
  'unit.hour': [{ zero: '{0} ساعة', one: 'ساعة واحدة', two: 'ساعتان', few: '{0} ساعات', many: '{0} ساعة',
    other: '{0} ساعة' }, { one: '{0} h', other: '{0} h' }],
  'unit.minute': [{ zero: '{0} دقيقة', one: 'دقيقة واحدة', two: 'دقيقتان', few: '{0} دقائق', many: '{0} دقيقة',
    other: '{0} دقيقة' }, { one: '{0} min', other: '{0} min' }],
  'count.days': [{ zero: '{0} يوم', one: 'يوم واحد', two: 'يومين', few: '{0} أيام', many: '{0} يوماً', other: '{0} يوم' },
    { one: '{0} day', other: '{0} days' }],
  'count.decisions': [{ zero: '{0} قرار', one: 'قرار واحد', two: 'قراران', few: '{0} قرارات', many: '{0} قراراً',
    other: '{0} قرار' }, { one: '{0} decision', other: '{0} decisions' }],
  'count.certificates': [{ zero: '{0} شهادة', one: 'شهادة واحدة', two: 'شهادتان', few: '{0} شهادات',
    many: '{0} شهادة', other: '{0} شهادة' }, { one: '{0} certificate', other: '{0} certificates' }],
};

let current = LANGUAGES.includes(localStorage.getItem(STORAGE_KEY)) ? localStorage.getItem(STORAGE_KEY) : 'ar';

export function language() {
  return current;
}

/** Switches the language, remembers it, and turns the page's reading direction with it. */
export function setLanguage(lang) {
  current = LANGUAGES.includes(lang) ? lang : 'ar';
  localStorage.setItem(STORAGE_KEY, current);
  applyLanguage();
}

export function applyLanguage() {
  document.documentElement.lang = current;
  document.documentElement.dir = current === 'ar' ? 'rtl' : 'ltr';
  document.title = t('app.title');
}

/** The text of `key` in the current language, {0}, {1}... replaced by the arguments. */
export function t(key, ...args) {
  const pair = TEXTS[key];
  const text = pair ? pair[current === 'ar' ? 0 : 1] : key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)] ?? ''));
}

/** The text of `key` for the number `n`, in the form the current language gives that number. */
export function count(key, n) {
  const forms = COUNTS[key]?.[current === 'ar' ? 0 : 1];
  if (!forms) return key;
  const text = forms[new Intl.PluralRules(current).select(n)] ?? forms.other;
  return text.replace('{0}', String(n));
}

/** Of a pair the server sends ({"ar": ..., "en": ...}, or nameAr/nameEn), the current language's. */
export function pick(ar, en) {
  return current === 'ar' ? (ar || en || '') : (en || ar || '');
}
